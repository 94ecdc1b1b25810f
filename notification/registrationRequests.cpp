/*
 * Builds the requests to the registration service and reads its JSON answers. Each builder takes a
 * base address, adds the product ID as query and sets the shared timeout; those with a body
 * serialise it and leave the headers to makeJsonRequest. For answers, parseBody gives JSON or an
 * absent value, and the two readers fall back to a default record or no ID, logging malformed
 * content instead of throwing.
 */
#include "notification/registrationRequests.h"

#include <exception>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "foundation/jsonInput.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx::notification::detail {
namespace {

constexpr const char kProductIdParam[] = "productId";

ZLLogLine warning() { return ZLLogLine(logmodule::kNotification, "Connector", LogLevel::Warning); }

ZUri withProductId(ZUri url, const std::string& productId) {
    url.setQuery({{kProductIdParam, productId}});
    return url;
}

// Compact, keys in ascending order, non-ASCII characters as they are.
std::string serialise(const nlohmann::json& body) {
    // By default dump throws on invalid UTF-8. With replace, a bad byte in an ID becomes the
    // replacement character and the request can still be built.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::shared_ptr<ZNHttpRequest> makeJsonRequest(ZUri url, int16_t method, std::string body) {
    // The length counts bytes of the encoded text, not characters, and has to be taken before the
    // body is moved into the payload below.
    ZNHttpHeaders headers{{registration::kContentTypeHeader, registration::kJsonContentType},
                          {registration::kContentLengthHeader, std::to_string(body.size())}};
    return makeHttpRequest(std::move(url), method, std::move(headers), kRegistrationRequestTimeout,
                           makeStringPayload(std::move(body)));
}

optional<nlohmann::json> parseBody(const ZNHttpResponse& response) {
    // An answer without a body is ordinary and gives an absent value without a warning; only text
    // that fails to parse is logged.
    if (!response.payload || response.payload->size() == 0) return {};
    try {
        return parseJsonInput(std::string_view(response.payload->data(), response.payload->size()));
    } catch (const std::exception& error) {
        warning() << kMalformedJsonPrefix << error.what();
        return {};
    }
}

}  // namespace

ZUri registrationServiceUrl(const IZDConfigurationProvider& configuration) {
    optional<std::string> configured = configuration.get(config_keys::kRegistrationServiceAddr);
    // An empty setting counts as unset, so it selects the default address too.
    return ZUri(configured && !configured->empty() ? *configured : std::string(kDefaultRegistrationServiceUrl));
}

std::shared_ptr<ZNHttpRequest> makeRegistrationRequest(ZUri base, const std::string& productId, ChannelType channel,
                                                       const std::string& notificationId,
                                                       const std::set<std::string>& messageTypes,
                                                       const std::string& platform, int version) {
    // The double braces of "data" make it an object with one member. The set becomes an array in
    // ascending order, or [] when empty. "registration_id" carries the notification ID here,
    // whereas makeRemovalRequest puts its registrationId in the path.
    nlohmann::json body = {
        {"channel_type", toString(channel)},
        {"data", {{"registration_id", notificationId}}},
        {"endpoint_platform", platform},
        {"message_types", messageTypes},
        {"version", version},
    };
    return makeJsonRequest(withProductId(std::move(base), productId), ZNHttpMethod::POST, serialise(body));
}

std::shared_ptr<ZNHttpRequest> makeRemovalRequest(ZUri base, const std::string& productId,
                                                  const std::string& registrationId) {
    base.appendPathSegment(registrationId);
    return makeHttpRequest(withProductId(std::move(base), productId), ZNHttpMethod::DELETE, {},
                           kRegistrationRequestTimeout, nullptr);
}

std::shared_ptr<ZNHttpRequest> makeDeviceRemovalRequest(ZUri base, const std::string& productId,
                                                        ChannelType channel, const std::string& address) {
    // The device is named in the body and not in the path, so unlike makeRemovalRequest this
    // DELETE carries JSON and its headers.
    nlohmann::json body = {{"address", address}, {"binding_type", toString(channel)}};
    return makeJsonRequest(withProductId(std::move(base), productId), ZNHttpMethod::DELETE, serialise(body));
}

ZErrorInfo parseErrorResponse(const ZNHttpResponse& response) {
    ZErrorInfo record(0, 0, kUnknownPublicErrorMessage);
    optional<nlohmann::json> body = parseBody(response);
    if (!body) return record;
    // Read in order; the first key that cannot be read ends the reading, as it
    // would for a body of another shape.
    try {
        const int32_t code = jsonInteger<int32_t>(body->at("code"));
        std::string message = body->at("message").get<std::string>();
        // Assigned only after both keys were read, so the record is never half filled: {"code": 7}
        // without a message throws above and leaves code 0 with the default text.
        record.code = code;
        record.message = std::move(message);
    } catch (const std::exception& error) {
        warning() << kMalformedJsonPrefix << error.what();
    }
    return record;
}

optional<std::string> registrationIdOf(const ZNHttpResponse& response) {
    optional<nlohmann::json> body = parseBody(response);
    if (!body) return {};
    try {
        // Throws when the body is no object, has no "id", or holds another type there. A numeric
        // {"id": 12} is not converted: it is logged and the result is absent.
        return body->at("id").get<std::string>();
    } catch (const std::exception& error) {
        warning() << kMalformedJsonPrefix << error.what();
        return {};
    }
}

}  // namespace qrx::notification::detail
