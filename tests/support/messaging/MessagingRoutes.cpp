/*
 * Holds the table of requests the simulated messaging service knows, finds the row for a request
 * and checks the request against it. matchMessagingRoute comes first: it strips the service's base
 * path, compares the rest segment by segment and hands back the row with the decoded path
 * arguments and query. checkMessagingRequest then needs that row, and uses its kind, keys and
 * parameters to check headers, time limit, query and body. Problems are appended to a list of
 * failures rather than thrown, so one request can report several.
 */
#include "tests/support/messaging/MessagingRoutes.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "foundation/ZUri.h"
#include "tests/support/messaging/messagingWire.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using Id = MessagingRouteId;
using Kind = MessagingRequestKind;
using Type = MessagingValueType;
using namespace messaging_wire;

constexpr char kConversations[] = "Conversations";

// Splits at slashes and drops empty segments, so "/v1//Users/" gives "v1" and "Users", and an
// empty path gives nothing.
std::vector<std::string> segmentsOf(const std::string& path) {
    std::vector<std::string> segments;
    size_t start = 0;
    while (start < path.size()) {
        // Without a further slash, find returns npos and the minimum turns it into the end of the
        // path. The start then moves past that end and the loop stops.
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// The headers each kind carries, exactly.
std::vector<std::string> headerNames(Kind kind) {
    switch (kind) {
        case Kind::Read:
        // An empty list means that any header at all is reported.
        case Kind::Command: return {};
        case Kind::JsonCommand: return {kContentLengthHeader, kContentTypeHeader, kMutationIdHeader};
        case Kind::DeleteCommand: return {kMutationIdHeader};
        case Kind::Form: return {kContentTypeHeader};
    }
    return {};
}

// Tells whether the text can be a form-encoded value. The percent sign is let through for escapes,
// but the two digits after it are not looked at. Empty text is refused.
bool isUnreservedText(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
    });
}

}  // namespace

const std::vector<MessagingRoute>& messagingRoutes() {
    // These three are shared by several rows with the flag false. Rows that need it true, such as
    // "create conversation" and "edit participant", spell the key out themselves.
    static const MessagingBodyKey uniqueName{"unique_name", Type::Text, false};
    static const MessagingBodyKey friendlyName{"friendly_name", Type::Text, false};
    static const MessagingBodyKey attributes{"attributes", Type::Text, false};
    // Built once on the first call and kept to the end of the process, which lets a match point
    // into it. No two rows have both the same method and the same path shape, so their order does
    // not decide a match. A segment in braces stands for any value and names the argument it is
    // stored under.
    static const std::vector<MessagingRoute> routes = {
        {Id::Configuration, "configuration", "GET", {"Client", "v2", "Configuration"}, Kind::Command, {}, {}},
        {Id::CreateConversation, "create conversation", "POST", {"v1", kConversations}, Kind::JsonCommand,
         {{"unique_name", Type::Text, true}, {"friendly_name", Type::Text, true}, {"attributes", Type::Text, true},
          {"type", Type::Text, false}}, {}},
        {Id::Conversation, "conversation", "GET", {"v1", kConversations, "{sid}"}, Kind::Read, {}, {}},
        {Id::EditConversation, "edit conversation", "POST", {"v1", kConversations, "{sid}"}, Kind::JsonCommand,
         {uniqueName, friendlyName, attributes}, {}},
        {Id::DestroyConversation, "destroy conversation", "DELETE", {"v1", kConversations, "{sid}"},
         Kind::DeleteCommand, {}, {}},
        {Id::Join, "join", "POST", {"v1", kConversations, "{sid}", "Participants"}, Kind::JsonCommand,
         {{"identity", Type::Text, false}, attributes, {"role_sid", Type::Text, false},
          {"messaging_binding", Type::Object, false}}, {}},
        {Id::Participant, "participant", "GET", {"v1", kConversations, "{sid}", "Participants", "{identity}"},
         Kind::Command, {}, {}},
        {Id::Leave, "leave", "DELETE", {"v1", kConversations, "{sid}", "Participants", "{identity}"},
         Kind::DeleteCommand, {}, {}},
        {Id::Receipts, "delivery receipts", "GET", {"v1", kConversations, "{sid}", "Messages", "{message}", "Receipts"},
         Kind::Read, {}, {"PageToken"}},
        {Id::UserConversations, "user conversations", "GET", {"v1", "Me", kConversations}, Kind::Read, {},
         {"PageSize", "PageToken"}},
        {Id::UserConversation, "user conversation", "GET", {"v1", "Me", kConversations, "{sid}"}, Kind::Read, {}, {}},
        {Id::UpdateUserConversation, "update user conversation", "POST", {"v1", "Me", kConversations, "{sid}"},
         Kind::JsonCommand,
         {{"notification_level", Type::Text, false}, {"last_read_message_index", Type::IntegerOrNull, false}}, {}},
        {Id::Users, "users", "GET", {"v1", "Users"}, Kind::Read, {}, {"PageToken", "ConversationSid"}},
        {Id::User, "user", "GET", {"v1", "Users", "{identity}"}, Kind::Read, {}, {}},
        {Id::EditUser, "edit user", "POST", {"v1", "Users", "{identity}"}, Kind::JsonCommand,
         {friendlyName, attributes}, {}},
        {Id::Typing, "typing", "POST", {"v1", "Indicators", "Typing"}, Kind::Form, {}, {}},
        {Id::SendMessage, "send message", "POST", {"v1", kConversations, "{sid}", "Messages"}, Kind::JsonCommand,
         {{"body", Type::Text, true}, {"subject", Type::Text, false}, attributes,
          {"media_sids", Type::TextList, false}, {"content_sid", Type::Text, false},
          {"content_variables", Type::Text, false}}, {}},
        {Id::DeleteMessage, "delete message", "DELETE", {"v1", kConversations, "{sid}", "Messages", "{message}"},
         Kind::DeleteCommand, {}, {}},
        {Id::EditMessage, "edit message", "POST", {"v1", kConversations, "{sid}", "Messages", "{message}"},
         Kind::JsonCommand, {{"body", Type::Text, false}, attributes}, {}},
        {Id::EditParticipant, "edit participant", "POST",
         {"v1", kConversations, "{sid}", "Participants", "{participant}"}, Kind::JsonCommand,
         {{"attributes", Type::Text, true}}, {}},
    };
    return routes;
}

// Looks a row up by its id. An id without a row throws, so a new id needs a row in the table as
// well.
const MessagingRoute& messagingRoute(MessagingRouteId id) {
    for (const MessagingRoute& route : messagingRoutes()) {
        if (route.id == id) return route;
    }
    throw std::out_of_range("no such route");
}

// Has three outcomes: nothing known about the path, a known path with no row for the method
// (pathKnown without a route), or a route with its arguments. A caller can thus tell a wrong
// method from a wrong address.
MessagingMatch matchMessagingRoute(const std::string& address, const TesselRequest& request) {
    MessagingMatch match;
    std::vector<std::string> segments;
    try {
        const ZUri uri(request.url);
        // Decoded before the path is compared, so the query is filled in even when no route is
        // found.
        match.query = decodedQuery(uri);
        segments = segmentsOf(uri.path().value_or(std::string()));
        const std::vector<std::string> base = segmentsOf(ZUri(address).path().value_or(std::string()));
        // Only the paths are compared. The size check must come first, since std::equal reads as
        // many segments of the request as the base has. With a base path "/chat", "/chat/v1/Users"
        // leaves "v1" and "Users".
        if (segments.size() < base.size() || !std::equal(base.begin(), base.end(), segments.begin())) return match;
        segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(base.size()));
    } catch (const std::exception&) {
        // An address that cannot be parsed is treated as one that matches no route.
        return match;
    }
    for (const MessagingRoute& route : messagingRoutes()) {
        if (route.path.size() != segments.size()) continue;
        std::map<std::string, std::string> args;
        bool fits = true;
        for (size_t i = 0; i < segments.size() && fits; ++i) {
            const std::string part = route.path[i];
            if (part.front() == '{') {
                // Cuts the braces off, so "{sid}" is stored under "sid". The value is decoded only
                // now, after the split, so an escaped slash (%2F) stays inside its segment.
                args[part.substr(1, part.size() - 2)] = tessel_wire::percentDecode(segments[i]);
            } else {
                fits = part == segments[i];
            }
        }
        if (!fits) continue;
        match.pathKnown = true;
        // The search goes on, as a later row may have the same path with another method. The
        // argument's name can differ between them: the last segment under "Participants" is
        // "identity" for GET and DELETE, but "participant" for POST.
        if (request.method != route.method) continue;
        match.route = &route;
        match.args = std::move(args);
        return match;
    }
    return match;
}

// Checks the shape only: 36 characters, dashes at 8, 13, 18 and 23, and hexadecimal digits of
// either case elsewhere. Version and variant digits are not examined.
bool isUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// The match must have a route, as it is dereferenced unchecked. The body starts as an empty object
// and stays one for kinds that carry none, so a caller can look up keys in it either way.
void checkMessagingRequest(const MessagingMatch& match, const TesselRequest& request,
                           std::chrono::milliseconds expectedTimeout, json& body, std::vector<std::string>& failures) {
    body = json::object();
    const MessagingRoute& route = *match.route;
    const std::string subject = "request " + request.method + " " + request.url;
    const std::vector<std::string> wanted = headerNames(route.kind);
    // Headers are checked in both directions: first that none is there beyond those of the kind,
    // then that each of those is there exactly once.
    for (const auto& [name, value] : request.headers) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) {
            failures.push_back(subject + ": unexpected header " + name + ": " + value);
        }
    }
    for (const std::string& name : wanted) {
        const size_t count = request.headers.count(name);
        if (count != 1) {
            failures.push_back(subject + " has " + std::to_string(count) + " " + name + " headers, not one");
            // With none or several there is no single value to check, and the lookup below would
            // have nothing to point at for a missing one.
            continue;
        }
        const std::string& value = request.headers.find(name)->second;
        if (name == kContentTypeHeader) {
            const char* type = route.kind == MessagingRequestKind::Form ? kFormContentType : kJsonContentType;
            if (value != type) failures.push_back(subject + ": " + name + " " + value + ", not " + type);
        } else if (name == kContentLengthHeader) {
            // The length counts bytes, not characters: {"a":"é"} in UTF-8 has 9 characters but
            // needs a length of 10.
            if (value != std::to_string(request.body.size())) {
                failures.push_back(subject + ": " + name + " " + value + ", but the body has " +
                                   std::to_string(request.body.size()) + " bytes");
            }
        } else if (name == kMutationIdHeader && !isUuid(value)) {
            failures.push_back(subject + ": " + name + " " + value + " is not a UUID");
        }
    }
    // A request without a time limit fails just like one with a different limit.
    if (!request.timeout || *request.timeout != expectedTimeout) {
        failures.push_back(subject + ": the time limit is " +
                           (request.timeout ? std::to_string(request.timeout->count()) + " ms" : std::string("none")) +
                           ", not " + std::to_string(expectedTimeout.count()) + " ms");
    }
    TesselRequestChecker::checkParams(subject, match.query, route.params, failures);
    switch (route.kind) {
        case MessagingRequestKind::Read:
        case MessagingRequestKind::Command:
        case MessagingRequestKind::DeleteCommand:
            if (!request.body.empty()) failures.push_back(subject + " carries a body: " + request.body);
            break;
        case MessagingRequestKind::JsonCommand:
            TesselRequestChecker::checkJsonBody(subject, request.body, route.keys, body, failures);
            break;
        case MessagingRequestKind::Form: {
            const std::string prefix = std::string(kTypingField) + "=";
            // A body without the prefix gives an empty sid, which the next check refuses, so both
            // kinds of bad body end in the same report.
            const std::string sid = request.body.compare(0, prefix.size(), prefix) == 0
                                        ? request.body.substr(prefix.size())
                                        : std::string();
            if (!isUnreservedText(sid)) {
                failures.push_back(subject + ": the body is not " + prefix + " and a form-encoded sid: " +
                                   request.body);
            } else {
                // The text was checked while still encoded, so "a b" is refused but "a%20b"
                // arrives here and is stored as "a b". The form thus reaches the caller as a JSON
                // object with one field, like the other bodies.
                body = {{kTypingField, tessel_wire::percentDecode(sid)}};
            }
            break;
        }
    }
}

}  // namespace qrx::testing
