#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/tessel/TesselRequestChecker.h"
#include "tests/support/tessel/TesselRouter.h"
#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

// Every request the simulated messaging service serves. C is a conversation
// (links.conversations + sid), U the user's entry for it (links.current_user +
// "Conversations" + sid, which is also links.my_conversations + sid).
enum class MessagingRouteId {
    Configuration,           // GET  /Client/v2/Configuration
    CreateConversation,      // POST links.conversations
    Conversation,            // GET  C
    EditConversation,        // POST C
    DestroyConversation,     // DELETE C
    Join,                    // POST C/Participants: a join, or an add by identity or messaging binding
    Participant,             // GET  C/Participants/{identity}: a join's resource
    Leave,                   // DELETE C/Participants/{identity or participant sid}
    Receipts,                // GET  C/Messages/{message}/Receipts
    UserConversations,       // GET  links.my_conversations?PageSize=100[&PageToken]
    UserConversation,        // GET  U
    UpdateUserConversation,  // POST U: notification level or consumption report
    Users,                   // GET  links.users[?PageToken][&ConversationSid]
    User,                    // GET  links.users/{identity}
    EditUser,                // POST links.users/{identity}: friendly name or attributes
    Typing,                  // POST links.typing, a form
    SendMessage,             // POST C/Messages
    DeleteMessage,           // DELETE C/Messages/{message}
    EditMessage,             // POST C/Messages/{message}: body or attributes
    EditParticipant,         // POST C/Participants/{participant sid}: attributes
};

// How a request of the route is made, which decides its headers and time limit.
enum class MessagingRequestKind {
    Read,           // GET, no headers, the reads' time limit
    Command,        // GET of a command: no headers, the command time limit
    JsonCommand,    // POST with a JSON body, its length and a mutation id
    DeleteCommand,  // DELETE with the mutation id alone
    Form,           // POST of a form, the reads' time limit
};

using MessagingValueType = TesselValueType;
using MessagingBodyKey = TesselBodyKey;

struct MessagingRoute {
    MessagingRouteId id;
    const char* name;
    const char* method;
    // Below the service's address; "{...}" takes any one segment under that name.
    std::vector<const char*> path;
    MessagingRequestKind kind;
    std::vector<MessagingBodyKey> keys;
    std::vector<const char*> params;
};

// The one table of routes.
const std::vector<MessagingRoute>& messagingRoutes();
const MessagingRoute& messagingRoute(MessagingRouteId id);

struct MessagingMatch {
    const MessagingRoute* route = nullptr;
    bool pathKnown = false;  // some route has the path, perhaps under another method
    std::map<std::string, std::string> args;  // percent-decoded
    TesselQuery query;

    const std::string& arg(const std::string& name) const { return args.at(name); }
    optional<std::string> param(const std::string& name) const { return queryParam(query, name); }
};

MessagingMatch matchMessagingRoute(const std::string& address, const TesselRequest& request);

// The exact header set of the route's kind, the time limit, the query
// parameters and the body's keys and types; each departure joins the
// failures. The JSON body is parsed into `body` (an empty object otherwise).
void checkMessagingRequest(const MessagingMatch& match, const TesselRequest& request,
                           std::chrono::milliseconds expectedTimeout, nlohmann::json& body,
                           std::vector<std::string>& failures);

// "X-Zelkor-Mutation-Id" is 8-4-4-4-12 hexadecimal digits.
bool isUuid(const std::string& text);

}  // namespace qrx::testing
