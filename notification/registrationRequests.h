#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ZUri.h"
#include "notification/ChannelType.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/http/ZNHttpResponse.h"

// The requests of the push-registration service and the reading of its error bodies.
namespace qrx::notification::detail {

inline constexpr std::chrono::milliseconds kRegistrationRequestTimeout{60000};
// Used when the configuration has no "QRXRegistrationServiceAddr".
inline constexpr const char kDefaultRegistrationServiceUrl[] = "https://ers.zelkor.com/v1/registrations";
inline constexpr const char kUnknownPlatform[] = "--";
inline constexpr const char kUnknownPublicErrorMessage[] = "Unknown public error code";
inline constexpr const char kMalformedJsonPrefix[] = "Error accessing JSON in response, could be malformed. Cause: ";

// The service's base address as the configuration names it.
ZUri registrationServiceUrl(const IZDConfigurationProvider& configuration);

// POST base?productId=…, with the registration body.
std::shared_ptr<ZNHttpRequest> makeRegistrationRequest(ZUri base, const std::string& productId, ChannelType channel,
                                                       const std::string& notificationId,
                                                       const std::set<std::string>& messageTypes,
                                                       const std::string& platform, int version);
// DELETE base/<registrationId>?productId=…, without headers or body.
std::shared_ptr<ZNHttpRequest> makeRemovalRequest(ZUri base, const std::string& productId,
                                                  const std::string& registrationId);
// DELETE base?productId=…, with the device body.
std::shared_ptr<ZNHttpRequest> makeDeviceRemovalRequest(ZUri base, const std::string& productId,
                                                        ChannelType channel, const std::string& address);

// The record of an error answer's body: its "code" and "message", else 0 and
// "Unknown public error code".
ZErrorInfo parseErrorResponse(const ZNHttpResponse& response);

// The "id" of a registration answer; absent when the body has none (a body
// that cannot be read is logged).
optional<std::string> registrationIdOf(const ZNHttpResponse& response);

}  // namespace qrx::notification::detail
