#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/optional.h"

// What goes in and out of the simulated Tessel service, whatever carries it:
// a request, its reply, a pushed message, and the texts of the wire.
namespace qrx::testing {

using TesselHeaders = std::multimap<std::string, std::string>;

struct TesselRequest {
    std::string method;  // "GET", "POST", "PUT" or "DELETE"
    std::string url;     // absolute, as sent
    TesselHeaders headers;
    std::string body;    // empty when none
    // The request's own time limit; absent when it names none.
    optional<std::chrono::milliseconds> timeout;
};

struct TesselReply {
    int status = 200;
    TesselHeaders headers;
    std::string body;
};

// A message the service pushes over the persistent connection.
struct TesselMessage {
    std::string type;
    std::string payload;
};

// The transport's own failure of a request, as the library reports it.
struct TesselFailure {
    int status = 0;
    int code = 0;
    std::string message;
};

struct TesselAnswer;

// An answer that a service gives later (a request it holds until the test
// releases it): the front end says where the answer goes, the service gives
// it, in either order, and it goes there once.
class TesselDeferred {
public:
    using Target = std::function<void(const TesselAnswer&)>;

    void whenReady(Target target);
    void resolve(const TesselAnswer& answer);

private:
    std::mutex mutex_;
    Target target_;
    std::shared_ptr<const TesselAnswer> answer_;
    bool delivered_ = false;
};

// What becomes of one request: a reply (perhaps later), none at all, a failed
// transport, or a transport that breaks while the reply is on its way.
struct TesselAnswer {
    enum class Kind { Reply, Never, Fail, Raise };
    Kind kind = Kind::Reply;
    TesselReply reply;
    TesselFailure failure;
    std::chrono::milliseconds delay{0};
    // With Never: the answer that comes after all, once the service gives it.
    std::shared_ptr<TesselDeferred> deferred;
};

enum class TesselKind { Document, Stream, List, Map };

namespace tessel_wire {

inline constexpr char kRequestIdHeader[] = "Zelkor-Request-Id";
inline constexpr char kContentTypeHeader[] = "Content-Type";
inline constexpr char kJsonContentType[] = "application/json; charset=utf-8";
// Of the service's replies.
inline constexpr char kReplyContentType[] = "application/json";
inline constexpr char kIfMatchHeader[] = "If-Match";
inline constexpr char kLocationHeader[] = "Location";
inline constexpr char kSubscriptionsPath[] = "/v4/Subscriptions";
inline constexpr char kEventMessageType[] = "zelkor.tessel.event";
// Why the persistent connection went, when the service's transport goes down.
inline constexpr char kTransportDownReason[] = "Transport is down";
// What every request gets while the service's transport is down: the failure
// the library's transports report for a connection that is down.
TesselAnswer transportDownAnswer();

// Error codes of the service's replies.
inline constexpr int kMalformedRequestCode = 54001;
inline constexpr int kNotFoundCode = 54100;
inline constexpr int kPreconditionFailedCode = 54103;
inline constexpr int kAlreadyExistsCode = 54301;
inline constexpr int kUnavailableCode = 54500;

// "document", "stream", "list" or "map": the kind as subscriptions and the
// context's "Metadata" name it.
const char* kindWord(TesselKind kind);
// "/v3/Documents", "/v3/Streams", "/v3/Lists" or "/v3/Maps".
const char* kindPath(TesselKind kind);
// "document_sid", ...: the member of an event that names its object.
std::string sidMember(TesselKind kind);
// The message type of the kind's own notifications; streams have none and
// answer the event type.
const char* kindMessageType(TesselKind kind);

// ISO-8601 UTC with a trailing "Z", whole seconds; 64-bit on every platform.
std::string formatDate(int64_t secondsSinceEpoch);
// The service's error body: {"code", "message"}.
nlohmann::json errorBody(int code, const std::string& message);
// A reply of the JSON body, with the replies' content type beside the headers given.
TesselReply jsonReply(int status, const nlohmann::json& body, TesselHeaders headers = {});
// A message of the subscription service: the event type, the correlation
// identifier of the request it answers, and one event per object.
nlohmann::json subscriptionMessage(const std::string& eventType, optional<int64_t> correlationId,
                                   nlohmann::json events);
// Percent-decodes a path segment or query part; a "%" not followed by two
// hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text);

}  // namespace tessel_wire
}  // namespace qrx::testing
