/*
 * Simulates the messaging service in memory, both for requests and for changes a test makes
 * itself. handle() matches a request to its route, checks its form and takes the next scripted
 * outcome, then serveLocked reads state or has commandLocked change it. Conversations and users
 * live twice: in this object's maps, from which REST replies are built, and in the sync objects of
 * tessel_, updated through tesselWriter_, so a change has to reach both. One non-recursive mutex_
 * guards the state: methods ending in Locked expect it held and must not call those that take it.
 * Handlers, pushes and deferred answers run once it is released, so they may call back in.
 */
#include "tests/support/messaging/MessagingService.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <variant>

#include "foundation/ZUri.h"
#include "tests/support/messaging/messagingWire.h"
#include "tests/support/tessel/TesselError.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using Id = MessagingRouteId;
using namespace messaging_wire;

// Dates of the simulated objects: 2026-01-01 and a second for each one made.
constexpr int64_t kFirstDate = 1767225600;

// The relative path may hold several segments, as in "v1/Me/Conversations". A sid or an identity
// is added with withPathSegment instead, as exactly one segment.
std::string pathOf(const std::string& address, const std::string& relative) {
    ZUri uri(address);
    uri.appendPath(relative);
    return uri.toString();
}

// Tests whether there is an index, not its value, so index 0 stays 0 and only a missing one
// becomes null.
json indexOrNull(const optional<int64_t>& index) { return index ? json(*index) : json(nullptr); }

// Leaves by exception, so lookups deep in a command need no error result. serveLocked turns it
// into a 404 reply and does not count it as a test failure.
[[noreturn]] void notFound(const std::string& what) { throw TesselError(404, kNotFoundCode, what + " not found"); }

// Becomes a 400 reply in serveLocked. Like notFound, it is an answer the service gives and not a
// departure reported to the failure handler.
[[noreturn]] void malformed(const std::string& what) { throw TesselError(400, kMalformedRequestCode, what); }

}  // namespace

// All the service knows of one conversation. It is held by unique_ptr in conversations_, so a
// reference to it outlives the insertion of others and ends only when its own entry is erased.
struct MessagingService::Conversation {
    // The REST view. Its participants list has identities in the order they joined, and leaves out
    // participants added by a messaging binding.
    MessagingConversation rest;
    // The simulated user's own relation to the conversation. After creation, change it through
    // setEntryLocked, which keeps the user's map of conversations and the pushes in step.
    MessagingEntry entry;
    std::string dateCreated;
    // Moves on when writeDocumentLocked runs. Joins, leaves and messages do not touch it.
    std::string dateUpdated;
    // The three sids below name the conversation's objects in tessel_: its document, its roster
    // map and its message list.
    std::string documentSid;
    std::string rosterSid;
    std::string messagesSid;
    // Each sid here is also a key of roster. The reverse does not hold: a participant added by a
    // messaging binding has a roster item but no identity, so it is missing here.
    std::map<std::string, std::string> participantSids;  // identity to sid
    // The service's own copy of what was written to the roster map, so that an edit can change one
    // field and write the whole item back.
    std::map<std::string, nlohmann::json> roster;        // participant sid to its roster item
};

// The body goes out as given, without being parsed, so a test can answer with text that is not
// valid JSON.
MessagingScripted MessagingScripted::respond(int status, std::string body) {
    MessagingScripted made;
    made.scripted = TesselScripted::respond(status, std::move(body), {{kContentTypeHeader, kReplyContentType}});
    return made;
}

MessagingScripted MessagingScripted::error(int status, int code, const std::string& message) {
    return respond(status, errorBody(status, code, message).dump());
}

// The request is still served in full. answerLocked then drops this one top-level key from the
// reply, which lets a test see how a client copes with its absence.
MessagingScripted MessagingScripted::without(std::string key) {
    MessagingScripted made;
    made.withoutKey = std::move(key);
    return made;
}

// The request gets no answer and changes nothing until releaseHeld() runs it.
MessagingScripted MessagingScripted::heldUntilReleased() {
    MessagingScripted made;
    made.held = true;
    return made;
}

MessagingScripted MessagingScripted::fail(TesselFailure failure) {
    MessagingScripted made;
    made.scripted = TesselScripted::fail(std::move(failure));
    return made;
}

// Works on a copy, so the outcome it is called on stays as it was and can be reused, while held
// and withoutKey carry over.
MessagingScripted MessagingScripted::after(std::chrono::milliseconds wait) const {
    MessagingScripted made = *this;
    made.scripted = scripted.after(wait);
    return made;
}

MessagingService::MessagingService(std::shared_ptr<TesselService> tessel, MessagingSettings settings)
    : settings_(std::move(settings)), tessel_(std::move(tessel)), tesselWriter_(*tessel_) {
    // No lock is taken here because no other thread can know the object yet. The map has to exist
    // before a conversation is added, since setEntryLocked writes to it.
    mapSid_ = seedLocked(TesselKind::Map, settings_.myConversationsMap);
    // The simulated user is a user like the others, with empty JSON attributes, online and
    // notifiable. addUser takes mutex_ itself.
    addUser({settings_.identity, settings_.identity, "{}", true, true});
}

MessagingService::~MessagingService() = default;

std::string MessagingService::host() const { return ZUri(settings_.address).host().value_or(std::string()); }

void MessagingService::setFailureHandler(FailureHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    failureHandler_ = std::move(handler);
}

void MessagingService::setConnectionListener(ConnectionListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectionListener_ = std::move(listener);
}

bool MessagingService::transportUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return up_;
}

// The listener hears only of real changes: setting the state it already has returns early. It is
// copied under the lock and called after it, so it may query the service or switch the transport
// again.
void MessagingService::setTransportUp(bool up) {
    ConnectionListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (up_ == up) return;
        up_ = up;
        // Opened or closed under the same lock as up_, so that the two agree for whoever holds
        // mutex_.
        outbox_.setOpen(up);
        listener = connectionListener_;
    }
    if (listener) listener(up);
}

// Delivers what gathered while mutex_ was held: the failures given and the queued pushes. It takes
// the lock itself, so a caller must have let go of it.
void MessagingService::report(const std::vector<std::string>& failures) {
    FailureHandler handler;
    std::vector<std::pair<std::string, std::string>> pushes;
    PushTarget target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = failureHandler_;
        // Swapping empties the queue, so a push is delivered once even if two threads report
        // together. Without a push target the queued pushes are dropped here, not kept for a later
        // one.
        pushes.swap(pendingPushes_);
        target = pushTarget_;
    }
    if (handler) {
        for (const std::string& failure : failures) handler(failure);
    }
    if (target) {
        for (const auto& [type, payload] : pushes) target(type, payload);
    }
}

// Answers one request in a single locked step, then reports outside the lock. A request that comes
// while the transport is down, or that fits no route, is not counted and uses up no script.
TesselAnswer MessagingService::handle(const TesselRequest& request) {
    std::vector<std::string> failures;
    TesselAnswer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const MessagingMatch match = matchMessagingRoute(settings_.address, request);
        if (!up_) {
            answer = tessel_wire::transportDownAnswer();
        } else if (!match.route) {
            // A known path under the wrong method gets 405, an unknown path 404. Both are test
            // failures too, since a correct client asks for neither.
            const bool known = match.pathKnown;
            failures.push_back("request " + request.method + " " + request.url + ": the service serves no such " +
                               (known ? "method there" : "path"));
            answer.reply = known ? errorReply(405, kMalformedRequestCode, "Method not allowed")
                                 : errorReply(404, kNotFoundCode, "No such resource");
        } else {
            const MessagingRouteId id = match.route->id;
            // Counted before the checks and the script, so a rejected, scripted or held request
            // counts as well.
            ++requestCounts_[id];
            if (request.method == "GET") ++getCounts_[request.url];
            // A URL handed out as resource_url in a 202 counts as part of a command from then on.
            // A GET of it must carry the command time limit even if its route is otherwise a plain
            // read.
            const bool command = match.route->kind == MessagingRequestKind::Command || resources_.count(request.url);
            const bool reads = match.route->kind == MessagingRequestKind::Read ||
                               match.route->kind == MessagingRequestKind::Form;
            // Only a Read or Form whose URL is no mutation's resource is expected to use
            // kReadTimeoutMs; JSON and DELETE commands fall to settings_.commandTimeout.
            const std::chrono::milliseconds timeout =
                reads && !command ? std::chrono::milliseconds(kReadTimeoutMs) : settings_.commandTimeout;
            json body;
            checkMessagingRequest(match, request, timeout, body, failures);
            MessagingScripted scripted;
            auto& queue = scripts_[id];
            // One script is used up per request, oldest first. That happens even if the request
            // then fails its checks, so scripts stay lined up with requests by position.
            if (!queue.empty()) {
                scripted = std::move(queue.front());
                queue.pop_front();
            }
            // A malformed request is refused before it can change anything. The reply carries the
            // last failure, while report() passes on all of them.
            if (!failures.empty()) {
                answer.reply = errorReply(400, kMalformedRequestCode, failures.back());
            } else if (scripted.held) {
                answer.kind = TesselAnswer::Kind::Never;
                answer.deferred = std::make_shared<TesselDeferred>();
                // Everything needed to answer later is kept, body included. The state is not
                // touched yet, so other requests served in the meantime see it unchanged by this
                // one.
                held_.push_back({request, match, std::move(body), scripted, answer.deferred});
            } else {
                answer = answerLocked(request, match, body, scripted, failures);
            }
        }
    }
    report(failures);
    return answer;
}

// Joins what the service would say with what the script wants said.
TesselAnswer MessagingService::answerLocked(const TesselRequest& request, const MessagingMatch& match,
                                            const json& body, const MessagingScripted& scripted,
                                            std::vector<std::string>& failures) {
    const TesselScripted& given = scripted.scripted;
    TesselReply served;
    // With applied set, the request takes effect although the scripted outcome is what answerOf is
    // given, as when a command succeeds but its answer is lost. Without it, a scripted reply or
    // failure leaves the state alone.
    if (given.kind == TesselScripted::Kind::Serve || given.applied) {
        served = serveLocked(request, match, body, failures);
        if (scripted.withoutKey) {
            // Parsing without exceptions keeps a body that is not JSON from throwing out of
            // handle(). The key is erased at the top level only, and erasing one that is absent
            // changes nothing.
            json parsed = json::parse(served.body, nullptr, false);
            if (parsed.is_object()) parsed.erase(*scripted.withoutKey);
            served.body = parsed.dump();
        }
    }
    return answerOf(given, std::move(served));
}

// Reads are answered in the switch. JSON and DELETE commands go on to the mutation handling below
// it, which makes a command take effect once per mutation id.
TesselReply MessagingService::serveLocked(const TesselRequest& request, const MessagingMatch& match,
                                          const json& body, std::vector<std::string>& failures) {
    try {
        const MessagingRequestKind kind = match.route->kind;
        if (kind != MessagingRequestKind::JsonCommand && kind != MessagingRequestKind::DeleteCommand) {
            switch (match.route->id) {
                case Id::Configuration: return jsonReply(200, configuration());
                case Id::Conversation: return jsonReply(200, conversationJson(conversationLocked(match.arg("sid"))));
                case Id::UserConversation:
                    return jsonReply(200, userConversationJson(conversationLocked(match.arg("sid"))));
                case Id::Participant: {
                    Conversation& conversation = conversationLocked(match.arg("sid"));
                    // Looks up identities only; a participant sid in the path gives 404 here,
                    // though Leave accepts one.
                    auto participant = conversation.participantSids.find(match.arg("identity"));
                    if (participant == conversation.participantSids.end()) notFound("participant");
                    return jsonReply(200, {{"sid", participant->second},
                                           {"identity", participant->first},
                                           {"conversation_sid", conversation.rest.sid}});
                }
                case Id::Receipts: {
                    // Called only for its 404: the receipts map would quietly make an empty list
                    // for a conversation that does not exist.
                    conversationLocked(match.arg("sid"));
                    return jsonReply(200, pageOf(receipts_[match.arg("sid")][match.arg("message")], match,
                                                 "delivery_receipts", static_cast<size_t>(settings_.pageSize)));
                }
                case Id::UserConversations: {
                    // Recorded as a failure, but the page is still served, so the client goes on
                    // and the test reports the wrong parameter. Later pages have to carry PageSize
                    // as well.
                    if (match.param("PageSize") != optional<std::string>("100")) {
                        failures.push_back("request " + request.url + ": PageSize is not 100");
                    }
                    std::vector<json> all;
                    for (const auto& [sid, conversation] : conversations_) {
                        // Conversations the user has no part in stay out of the list, although
                        // they can still be fetched by sid.
                        if (conversation->entry.status != "not_participating") {
                            all.push_back(userConversationJson(*conversation));
                        }
                    }
                    return jsonReply(200, pageOf(all, match, "conversations", 100));
                }
                case Id::Users: {
                    std::vector<json> all;
                    const optional<std::string> in = match.param("ConversationSid");
                    // An unknown ConversationSid is a 404. Without the parameter, all users are
                    // listed.
                    const Conversation* conversation = in ? &conversationLocked(*in) : nullptr;
                    for (const auto& [identity, user] : users_) {
                        if (!conversation || conversation->participantSids.count(identity)) all.push_back(userJson(user));
                    }
                    return jsonReply(200, pageOf(all, match, "users", static_cast<size_t>(settings_.pageSize)));
                }
                case Id::User: {
                    auto user = users_.find(match.arg("identity"));
                    if (user == users_.end()) notFound("user " + match.arg("identity"));
                    return jsonReply(200, userJson(user->second));
                }
                case Id::Typing:
                    // The result is not used; the call is there to answer 404 for an unknown
                    // conversation. No typing event is sent for the simulated user's own typing.
                    conversationLocked(body.at(kTypingField).get<std::string>());
                    return jsonReply(200, {{"typing_timeout", settings_.typingTimeoutSeconds}});
                default: break;
            }
        }
        const auto mutation = request.headers.find(kMutationIdHeader);
        const std::string mutationId = mutation == request.headers.end() ? std::string() : mutation->second;
        auto seen = mutations_.find(mutationId);
        // The same mutation id again means a retry of a command that already took effect. It is
        // not run a second time: the reply is 202 with the resource's URL, for the client to fetch
        // the result from.
        if (seen != mutations_.end()) {
            resources_[seen->second] = true;
            return jsonReply(202, {{"resource_url", seen->second}});
        }
        std::string resource = request.url;
        // Throws if the command is refused, which skips the recording below. A refused mutation id
        // therefore stays unused, and a retry with it runs the command afresh.
        TesselReply reply = commandLocked(request, match, body);
        // A 204 has an empty body, which is no valid JSON, so "{}" takes its place and the lookups
        // of "sid" below find an object.
        const json served = json::parse(reply.body.empty() ? "{}" : reply.body, nullptr, false);
        // The request went to the collection, but its result is the new conversation. If the reply
        // has sid "CH3", the resource is the conversations link followed by "/CH3".
        if (match.route->id == Id::CreateConversation) resource = conversationUrl(served.value("sid", ""));
        // A join by identity "ann" is found at .../Participants/ann. One by messaging binding has
        // no identity, so its new participant sid takes that place.
        if (match.route->id == Id::Join) resource = ZUri(request.url).withPathSegment(body.value("identity", served.value("sid", ""))).toString();
        mutations_[mutationId] = resource;
        // The command has been applied and recorded by now; only the reply is replaced. A refused
        // command or a retry of a known id does not get here and so does not use up the count.
        if (repeatMutations_ > 0) {
            --repeatMutations_;
            resources_[resource] = true;
            return jsonReply(202, {{"resource_url", resource}});
        }
        // Two kinds of failure part here. A TesselError is a proper service answer, while any
        // other exception, such as a missing JSON key, points to a wrong request and is also
        // reported as a test failure.
        return reply;
    } catch (const TesselError& error) {
        return errorReply(error.status, error.code, error.what());
    } catch (const std::exception& error) {
        failures.push_back("request " + request.method + " " + request.url + ": " + error.what());
        return errorReply(400, kMalformedRequestCode, error.what());
    }
}

// Changes the state for one command and builds its direct reply. It knows nothing of mutation ids;
// serveLocked makes sure a repeated one does not come here.
TesselReply MessagingService::commandLocked(const TesselRequest&, const MessagingMatch& match,
                                            const json& body) {
    switch (match.route->id) {
        case Id::CreateConversation: {
            MessagingConversation made;
            made.uniqueName = body.at("unique_name").get<std::string>();
            made.friendlyName = body.at("friendly_name").get<std::string>();
            made.attributes = body.at("attributes").get<std::string>();
            if (body.contains("type")) made.type = body.at("type").get<std::string>();
            // Also runs when the body has no type, on the default that made started with.
            if (made.type != "public" && made.type != "private") malformed("type " + made.type);
            made.createdBy = settings_.identity;
            // The creator takes part from the start. addConversationLocked joins the identities
            // listed here and gives them their sids.
            made.participants = {settings_.identity};
            MessagingEntry entry;
            entry.status = "joined";
            const std::string sid = addConversationLocked(std::move(made), entry);
            return jsonReply(201, conversationJson(conversationLocked(sid)));
        }
        case Id::EditConversation: {
            Conversation& conversation = conversationLocked(match.arg("sid"));
            if (body.contains("unique_name")) conversation.rest.uniqueName = body.at("unique_name").get<std::string>();
            if (body.contains("friendly_name")) {
                conversation.rest.friendlyName = body.at("friendly_name").get<std::string>();
            }
            if (body.contains("attributes")) conversation.rest.attributes = body.at("attributes").get<std::string>();
            writeDocumentLocked(conversation);
            return jsonReply(200, conversationJson(conversation));
        }
        case Id::DestroyConversation: {
            Conversation& conversation = conversationLocked(match.arg("sid"));
            // A copy, because erasing the conversation destroys the string that
            // conversation.rest.sid refers to.
            const std::string sid = conversation.rest.sid;
            // Has to come before the erase, since it reads the conversation. If the user had a
            // part in it, the map item goes and a removal push is queued.
            setEntryLocked(conversation, MessagingEntry{});
            tesselWriter_.remove(conversation.documentSid);
            conversations_.erase(sid);
            return {204, {}, {}};
        }
        case Id::Join: {
            Conversation& conversation = conversationLocked(match.arg("sid"));
            // A body without an identity may add a participant by messaging binding, which has
            // different rules and a different reply.
            if (!body.contains("identity")) return addParticipantLocked(conversation, body);
            const std::string identity = body.at("identity").get<std::string>();
            // joinLocked does not check for this, so a second join of the same identity has to be
            // stopped here.
            if (conversation.participantSids.count(identity)) {
                throw TesselError(409, kAlreadyParticipantCode, identity + " already takes part");
            }
            joinLocked(conversation, identity, body.value("attributes", std::string("{}")));
            json participant = {{"sid", conversation.participantSids.at(identity)},
                                {"identity", identity},
                                {"conversation_sid", conversation.rest.sid},
                                {"attributes", body.value("attributes", std::string("{}"))}};
            if (body.contains("role_sid")) participant["role_sid"] = body.at("role_sid");
            return jsonReply(201, participant);
        }
        case Id::Leave: {
            Conversation& conversation = conversationLocked(match.arg("sid"));
            // The segment may be an identity or a participant sid. An empty result means a
            // participant without identity, which has only a roster item to remove; otherwise
            // leaveLocked also clears the identity's own records.
            const optional<std::string> identity = participantLocked(conversation, match.arg("identity"));
            if (!identity) notFound("participant");
            if (identity->empty()) {
                removeParticipantLocked(conversation, match.arg("identity"));
            } else {
                leaveLocked(conversation, *identity);
            }
            return {204, {}, {}};
        }
        case Id::EditParticipant: {
            Conversation& conversation = conversationLocked(match.arg("sid"));
            return editParticipantLocked(conversation, match.arg("participant"), body);
        }
        case Id::EditUser: {
            auto found = users_.find(match.arg("identity"));
            if (found == users_.end()) notFound("user " + match.arg("identity"));
            MessagingUser& user = found->second;
            if (body.contains("friendly_name")) user.friendlyName = body.at("friendly_name").get<std::string>();
            if (body.contains("attributes")) user.attributes = body.at("attributes").get<std::string>();
            // Present because addUser seeded the user's map under this name when it stored the
            // user.
            const std::string mapSid = seeded_.at(userInfoName(user.identity));
            for (auto& [key, item] : userInfoItems(user)) {
                // This command cannot change whether the user is online or notifiable, so the
                // reachability item is not written again.
                if (key != "reachability") tesselWriter_.setItem(mapSid, key, std::move(item));
            }
            return jsonReply(200, userJson(user));
        }
        case Id::UpdateUserConversation: {
            Conversation& conversation = conversationLocked(match.arg("sid"));
            const bool level = body.contains("notification_level");
            // Equal means both keys or neither, and each is refused: the request is either a level
            // change or a consumption report.
            if (level == body.contains("last_read_message_index")) {
                malformed("exactly one of notification_level and last_read_message_index");
            }
            // A copy is edited, so a refused level leaves the stored entry as it was.
            MessagingEntry entry = conversation.entry;
            if (level) {
                entry.notificationLevel = body.at("notification_level").get<std::string>();
                if (entry.notificationLevel != "muted" && entry.notificationLevel != "default") {
                    malformed("notification_level " + entry.notificationLevel);
                }
            } else {
                const json& index = body.at("last_read_message_index");
                entry.lastReadMessageIndex = index.is_null() ? optional<int64_t>() : index.get<int64_t>();
                // An index counts from 0, so reading up to index 2 means 3 messages read. With 5
                // messages that leaves 2 unread; a null index means none read and leaves 5.
                const int64_t read = entry.lastReadMessageIndex ? *entry.lastReadMessageIndex + 1 : 0;
                // Bounded at 0 because the index can lie beyond the count: index 9 with 5 messages
                // would otherwise give -5. Sending a message does not change this number; it is
                // worked out here, at a consumption report.
                entry.unreadMessagesCount = std::max<int64_t>(0, conversation.rest.messagesCount - read);
            }
            setEntryLocked(conversation, entry);
            return jsonReply(200, userConversationJson(conversation));
        }
        case Id::SendMessage: return sendMessageLocked(conversationLocked(match.arg("sid")), settings_.identity, body);
        case Id::DeleteMessage: return deleteMessageLocked(conversationLocked(match.arg("sid")), match.arg("message"));
        case Id::EditMessage: return editMessageLocked(match, body);
        default: break;
    }
    malformed("not a command");
}

// Serves both the simulated user's POST and Writer::send, which differ only in the author. The
// author need not take part; the item's memberSid is then empty.
TesselReply MessagingService::sendMessageLocked(Conversation& conversation, const std::string& author,
                                                const json& body) {
    // The number serves the sid and the date alike: when made_ becomes 7, the message is "IM7" and
    // dated 7 seconds after kFirstDate.
    const std::string sid = "IM" + std::to_string(++made_);
    const std::string date = tessel_wire::formatDate(kFirstDate + made_);
    json item = {{"sid", sid},
                 {"text", body.at("body")},
                 {"author", author},
                 {"memberSid", conversation.participantSids.count(author) ? conversation.participantSids.at(author)
                                                                          : std::string()},
                 {"timestamp", date},
                 {"dateUpdated", date},
                 {"lastUpdatedBy", author},
                 {"attributes", body.value("attributes", std::string("{}"))},
                 {"type", body.contains("media_sids") ? "media" : "text"}};
    if (body.contains("subject")) item["subject"] = body.at("subject");
    if (body.contains("content_sid")) item["contentSid"] = body.at("content_sid");
    if (body.contains("media_sids")) {
        json medias = json::array();
        for (const json& media : body.at("media_sids")) medias.push_back({{"sid", media}, {"category", "media"}});
        item["medias"] = std::move(medias);
    }
    // The list assigns the index, which comes back as the item's id. std::get would throw if the
    // id were not the integer that list items have.
    const TesselItemId id = tesselWriter_.addItem(conversation.messagesSid, std::move(item));
    // Kept by hand beside the list, because conversation replies and the unread count read it.
    // Deletion has to take it down again.
    ++conversation.rest.messagesCount;
    return jsonReply(201, {{"sid", sid}, {"index", std::get<int64_t>(id)}, {"conversation_sid", conversation.rest.sid}});
}

// Messages live only in the sync list, so a sid is found by searching the items.
TesselReply MessagingService::deleteMessageLocked(Conversation& conversation, const std::string& messageSid) {
    const optional<TesselObject> list = tessel_->object(conversation.messagesSid);
    if (list) {
        for (const auto& [id, item] : list->items) {
            // value() throws on anything but an object, so the kind of the item is tested first.
            if (item.data.is_object() && item.data.value("sid", std::string()) == messageSid) {
                // The method returns right after the removal, so the loop does not go on over a
                // changed list.
                tesselWriter_.removeItem(conversation.messagesSid, id);
                --conversation.rest.messagesCount;
                return {204, {}, {}};
            }
        }
    }
    notFound("message " + messageSid);
}

TesselReply MessagingService::editMessageLocked(const MessagingMatch& match, const json& body) {
    Conversation& conversation = conversationLocked(match.arg("sid"));
    // Having both is allowed, and one of them is enough; an edit with neither has nothing to do.
    if (!body.contains("body") && !body.contains("attributes")) malformed("neither body nor attributes");
    const optional<TesselObject> list = tessel_->object(conversation.messagesSid);
    if (!list) notFound("messages of " + conversation.rest.sid);
    const std::string& sid = match.arg("message");
    for (const auto& [id, item] : list->items) {
        if (item.data.value("sid", std::string()) != sid) continue;
        // Starts from the whole item, because setItem is given the complete new data. Author,
        // timestamp and media stay as they were.
        json data = item.data;
        if (body.contains("body")) data["text"] = body.at("body");
        if (body.contains("attributes")) data["attributes"] = body.at("attributes");
        data["dateUpdated"] = tessel_wire::formatDate(kFirstDate + ++made_);
        data["lastUpdatedBy"] = settings_.identity;
        tesselWriter_.setItem(conversation.messagesSid, id, data);
        return jsonReply(200, {{"sid", sid},
                               {"index", std::get<int64_t>(id)},
                               {"conversation_sid", conversation.rest.sid},
                               {"author", data.value("author", std::string())},
                               {"body", data.value("text", std::string())},
                               {"attributes", data.value("attributes", std::string("{}"))},
                               {"date_updated", data["dateUpdated"]}});
    }
    notFound("message " + sid);
}

// The way to a conversation by sid for requests and for Writer. For a request, its 404 becomes the
// reply; from a Writer call, the exception goes on to the test.
MessagingService::Conversation& MessagingService::conversationLocked(const std::string& sid) {
    auto found = conversations_.find(sid);
    if (found == conversations_.end()) notFound("conversation " + sid);
    return *found->second;
}

// The conversation is complete, with its joins and entry, before the lock is released, so no
// request can see it half made. A sid already in use throws to the caller.
std::string MessagingService::addConversation(MessagingConversation conversation, MessagingEntry entry) {
    std::string sid;
    write([&] { sid = addConversationLocked(std::move(conversation), std::move(entry)); });
    return sid;
}

// Stores the conversation, seeds its three sync objects, then lets the participants join and
// settles the user's entry. Seeding comes first, as joins write to the roster map.
std::string MessagingService::addConversationLocked(MessagingConversation rest, MessagingEntry entry) {
    auto made = std::make_unique<Conversation>();
    // One counter numbers all objects. If n is 3, the conversation is "CH3", dated 3 seconds after
    // kFirstDate, and its first two participants become "MB4" and "MB5".
    const int n = ++made_;
    if (rest.sid.empty()) rest.sid = "CH" + std::to_string(n);
    if (conversations_.count(rest.sid)) throw TesselError(409, kMalformedRequestCode, "conversation " + rest.sid + " exists");
    made->dateCreated = made->dateUpdated = tessel_wire::formatDate(kFirstDate + n);
    // Moved out so that rest starts with no participants. joinLocked appends each identity again,
    // and leaving them in would list them twice.
    const std::vector<std::string> participants = std::move(rest.participants);
    made->rest = std::move(rest);
    Conversation& conversation = *made;
    const std::string sid = conversation.rest.sid;
    conversations_[sid] = std::move(made);
    conversation.rosterSid = seedLocked(TesselKind::Map, rosterName(sid));
    conversation.messagesSid = seedLocked(TesselKind::List, messagesName(sid));
    conversation.documentSid = seedLocked(TesselKind::Document, documentName(sid), documentData(conversation));
    // The user's own entry comes with the conversation: nothing to push about it.
    const size_t pushes = pendingPushes_.size();
    for (const std::string& identity : participants) joinLocked(conversation, identity, "{}");
    // Skipped only if neither the given entry nor the joins above have the user taking part; there
    // is then no map item to write.
    if (entry.status != "not_participating" || conversation.entry.status != "not_participating") {
        // The user is in the participant list but the given entry says otherwise. The list wins,
        // and the entry's other fields, such as the notification level, are kept.
        if (conversation.participantSids.count(settings_.identity) && entry.status == "not_participating") {
            entry.status = "joined";
        }
        setEntryLocked(conversation, entry);
    }
    // Cuts off just what was queued since the size was taken; pushes waiting from before stay.
    pendingPushes_.resize(pushes);
    return sid;
}

// Expects an identity that does not take part yet: a second join would replace its sid, list it
// twice and leave the old roster item behind.
void MessagingService::joinLocked(Conversation& conversation, const std::string& identity,
                                  const std::string& attributes) {
    const std::string sid = "MB" + std::to_string(++made_);
    conversation.participantSids[identity] = sid;
    conversation.rest.participants.push_back(identity);
    conversation.roster[sid] = rosterItem(conversation, identity, "chat", attributes);
    tesselWriter_.addItem(conversation.rosterSid, conversation.roster[sid], sid);
    // Only the simulated user has an entry and a map of conversations; other identities change
    // just the roster. An entry that already says "joined" is not written again.
    if (identity == settings_.identity && conversation.entry.status != "joined") {
        MessagingEntry entry = conversation.entry;
        entry.status = "joined";
        setEntryLocked(conversation, entry);
    }
}

// An identity that does not take part makes the roster steps do nothing, so a call for it is
// harmless.
void MessagingService::leaveLocked(Conversation& conversation, const std::string& identity) {
    auto participant = conversation.participantSids.find(identity);
    if (participant != conversation.participantSids.end()) {
        // The roster item goes first, because the sid passed along is held in the map entry that
        // the next line erases.
        removeParticipantLocked(conversation, participant->second);
        conversation.participantSids.erase(participant);
    }
    auto& list = conversation.rest.participants;
    list.erase(std::remove(list.begin(), list.end(), identity), list.end());
    if (identity == settings_.identity) setEntryLocked(conversation, MessagingEntry{});
}

// Dated by the conversation's last update, not by a number of its own. An empty identity is left
// out altogether, and that absence is how participantLocked tells a binding participant.
json MessagingService::rosterItem(const Conversation& conversation, const std::string& identity,
                                  const std::string& type, const std::string& attributes) {
    json item = {{"type", type},
                 {"attributes", attributes},
                 {"dateCreated", conversation.dateUpdated},
                 {"dateUpdated", conversation.dateUpdated}};
    if (!identity.empty()) item["identity"] = identity;
    return item;
}

TesselReply MessagingService::addParticipantLocked(Conversation& conversation, const json& body) {
    if (!body.contains("messaging_binding")) {
        // Not a TesselError on purpose of the catch order in serveLocked: a body with neither key
        // is reported as a test failure besides being answered with 400.
        throw std::invalid_argument("no \"identity\" nor \"messaging_binding\" in " + body.dump());
    }
    const json& binding = body.at("messaging_binding");
    const std::string address = binding.at("address").get<std::string>();
    // The value is not used. Reading it throws if proxy_address is missing or no string, which
    // makes the request a test failure.
    binding.at("proxy_address").get<std::string>();
    if (address.empty()) malformed("messaging_binding without an address");
    const std::string sid = "MB" + std::to_string(++made_);
    const std::string attributes = body.value("attributes", std::string("{}"));
    // Goes into the roster only. The participant is in neither participantSids nor
    // rest.participants, so participants_count does not include it, and the binding itself is only
    // echoed in the reply.
    conversation.roster[sid] = rosterItem(conversation, "", "sms", attributes);
    tesselWriter_.addItem(conversation.rosterSid, conversation.roster[sid], sid);
    return jsonReply(201, {{"sid", sid},
                           {"conversation_sid", conversation.rest.sid},
                           {"messaging_binding", binding},
                           {"attributes", attributes}});
}

// Gives the identity behind a path segment, an empty string for a participant without one, and
// nullopt if nobody fits. An identity is tried before a participant sid.
optional<std::string> MessagingService::participantLocked(const Conversation& conversation,
                                                          const std::string& segment) const {
    if (conversation.participantSids.count(segment)) return segment;
    auto item = conversation.roster.find(segment);
    if (item == conversation.roster.end()) return std::nullopt;
    return item->second.value("identity", std::string());
}

void MessagingService::removeParticipantLocked(Conversation& conversation, const std::string& sid) {
    // Without a known sid there is no item in the sync map either, so removal is not attempted
    // there.
    if (!conversation.roster.erase(sid)) return;
    tesselWriter_.removeItem(conversation.rosterSid, sid);
}

// Takes a participant sid only, and works for participants with and without an identity. The reply
// has an identity only if the roster item does.
TesselReply MessagingService::editParticipantLocked(Conversation& conversation, const std::string& sid,
                                                    const json& body) {
    auto item = conversation.roster.find(sid);
    if (item == conversation.roster.end()) notFound("participant");
    item->second["attributes"] = body.at("attributes").get<std::string>();
    item->second["dateUpdated"] = tessel_wire::formatDate(kFirstDate + ++made_);
    tesselWriter_.setItem(conversation.rosterSid, sid, item->second);
    json reply = {{"sid", sid}, {"conversation_sid", conversation.rest.sid}, {"attributes", item->second["attributes"]}};
    if (item->second.contains("identity")) reply["identity"] = item->second["identity"];
    return jsonReply(200, reply);
}

// Stores the entry and brings the user's map into line: an item exists there just while the status
// is not "not_participating". Pushes are queued only when that line is crossed, so a new
// notification level updates the item silently.
void MessagingService::setEntryLocked(Conversation& conversation, MessagingEntry entry) {
    const bool was = conversation.entry.status != "not_participating";
    const bool is = entry.status != "not_participating";
    conversation.entry = std::move(entry);
    // Asks the map itself instead of trusting the old status, because adding and replacing an item
    // are different calls.
    const bool listed = tessel_->hasItem(mapSid_, conversation.rest.sid);
    if (is && listed) {
        tesselWriter_.setItem(mapSid_, conversation.rest.sid, mapItem(conversation));
    } else if (is) {
        tesselWriter_.addItem(mapSid_, mapItem(conversation), conversation.rest.sid);
    } else if (listed) {
        tesselWriter_.removeItem(mapSid_, conversation.rest.sid);
    }
    if (is && !was) pushLocked(kAddedPush, {{"conversation_sid", conversation.rest.sid}});
    if (was && !is) pushLocked(kRemovedPush, {{"conversation_sid", conversation.rest.sid}});
}

// To be called after a change to the name, attributes or state. The document and the user's map
// item repeat some of the same fields, so both are written.
void MessagingService::writeDocumentLocked(Conversation& conversation) {
    // Comes first, because both writes below carry the new date.
    conversation.dateUpdated = tessel_wire::formatDate(kFirstDate + ++made_);
    tesselWriter_.setData(conversation.documentSid, documentData(conversation));
    if (conversation.entry.status != "not_participating") {
        tesselWriter_.setItem(mapSid_, conversation.rest.sid, mapItem(conversation));
    }
}

// The document a client subscribes to, with keys in camel case where REST replies use snake case.
// It names the roster and message objects by unique name, not by sid.
json MessagingService::documentData(const Conversation& conversation) const {
    const MessagingConversation& rest = conversation.rest;
    json data = {{"sid", rest.sid},
                 {"friendlyName", rest.friendlyName},
                 {"uniqueName", rest.uniqueName},
                 {"attributes", rest.attributes},
                 {"dateCreated", conversation.dateCreated},
                 {"dateUpdated", conversation.dateUpdated},
                 {"type", rest.type},
                 {"createdBy", rest.createdBy},
                 {"state", {{"current", rest.state}, {"dateUpdated", conversation.dateUpdated}}},
                 {"roster", rosterName(rest.sid)},
                 {"messages", messagesName(rest.sid)}};
    // Left out unless it is an object, so a conversation without a last message has no such key
    // instead of a null.
    if (rest.lastMessage.is_object()) data["lastMessage"] = rest.lastMessage;
    return data;
}

json MessagingService::conversationJson(const Conversation& conversation) const {
    const MessagingConversation& rest = conversation.rest;
    json body = {{"sid", rest.sid},
                 {"unique_name", rest.uniqueName},
                 {"friendly_name", rest.friendlyName},
                 {"attributes", rest.attributes},
                 {"type", rest.type},
                 {"created_by", rest.createdBy},
                 {"date_created", conversation.dateCreated},
                 {"date_updated", conversation.dateUpdated},
                 {"participants_count", rest.participants.size()},
                 {"messages_count", rest.messagesCount},
                 {"state", {{"current", rest.state}, {"dateUpdated", conversation.dateUpdated}}},
                 {"sync_objects", {{"conversation", documentName(rest.sid)}}}};
    if (rest.lastMessage.is_object()) body["last_message"] = rest.lastMessage;
    return body;
}

// The conversation's own reply with the user's entry laid over it. Missing indexes are written as
// null, so the keys are present either way.
json MessagingService::userConversationJson(const Conversation& conversation) const {
    json body = conversationJson(conversation);
    const MessagingEntry& entry = conversation.entry;
    body["conversation_sid"] = conversation.rest.sid;
    body["status"] = entry.status;
    body["notification_level"] = entry.notificationLevel;
    body["last_read_message_index"] = indexOrNull(entry.lastReadMessageIndex);
    body["unread_messages_count"] = indexOrNull(entry.unreadMessagesCount);
    return body;
}

json MessagingService::mapItem(const Conversation& conversation) const {
    const MessagingConversation& rest = conversation.rest;
    const MessagingEntry& entry = conversation.entry;
    json item = {{"status", entry.status},
                 {"type", rest.type},
                 {"friendly_name", rest.friendlyName},
                 {"unique_name", rest.uniqueName},
                 {"attributes", rest.attributes},
                 {"date_created", conversation.dateCreated},
                 {"date_updated", conversation.dateUpdated},
                 {"created_by", rest.createdBy}};
    // Both forms carry the same facts under different keys. They differ on a missing read index:
    // this form writes null, the other leaves the key out.
    if (alternativeKeys_) {
        item["conversation_sid"] = rest.sid;
        item["sync_objects"] = {{"conversation", documentName(rest.sid)}};
        item["notification_level"] = entry.notificationLevel;
        item["last_read_message_index"] = indexOrNull(entry.lastReadMessageIndex);
    } else {
        item["channel_sid"] = rest.sid;
        item["channel"] = documentName(rest.sid);
        item["notificationLevel"] = entry.notificationLevel;
        if (entry.lastReadMessageIndex) item["lastConsumedMessageIndex"] = *entry.lastReadMessageIndex;
    }
    return item;
}

json MessagingService::userJson(const MessagingUser& user) const {
    return {{"identity", user.identity},
            {"friendly_name", user.friendlyName},
            {"attributes", user.attributes},
            {"is_online", user.online},
            {"is_notifiable", user.notifiable},
            {"sync_objects", {{"user_info_map", userInfoName(user.identity)}}}};
}

std::vector<std::pair<std::string, json>> MessagingService::userInfoItems(const MessagingUser& user) const {
    return {{"friendlyName", {{"value", user.friendlyName}}},
            {"attributes", {{"value", user.attributes}}},
            {"reachability", {{"online", user.online}, {"notifiable", user.notifiable}, {"revision", 1}}}};
}

// The page token is simply the offset of the page's first item. With 5 items and size 2, the
// tokens handed out are "2", then "4", then an empty one with the last item. An offset past the
// end gives an empty page.
json MessagingService::pageOf(const std::vector<json>& all, const MessagingMatch& match, const char* key,
                              size_t size) const {
    size_t from = 0;
    if (const optional<std::string> token = match.param("PageToken")) {
        try {
            // Throws for text that does not start with a number or is out of range, which is
            // answered with 400.
            from = std::stoul(*token);
        } catch (const std::exception&) {
            malformed("PageToken " + *token);
        }
    }
    json items = json::array();
    for (size_t i = from; i < all.size() && i < from + size; ++i) items.push_back(all[i]);
    const std::string next = from + size < all.size() ? std::to_string(from + size) : std::string();
    return {{"meta", {{"next_token", next}}}, {key, std::move(items)}};
}

std::string MessagingService::seedLocked(TesselKind kind, const std::string& uniqueName, json data,
                                         std::vector<std::pair<std::string, json>> entries) {
    TesselSeed seed;
    seed.kind = kind;
    seed.uniqueName = uniqueName;
    seed.data = std::move(data);
    seed.entries = std::move(entries);
    // The sid is remembered by unique name for syncSid() and for later user edits. Seeding the
    // same name again replaces the remembered sid.
    return seeded_[uniqueName] = tessel_->seed(seed);
}

std::string MessagingService::syncSid(const std::string& uniqueName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = seeded_.find(uniqueName);
    return found == seeded_.end() ? std::string() : found->second;
}

// The user's own map has the name that the configuration announces as my_user_info. Seeding it
// under any other name would leave that announcement pointing at nothing.
std::string MessagingService::userInfoName(const std::string& identity) const {
    return identity == settings_.identity ? settings_.myUserInfoMap : identity + ".userInfo";
}

std::string MessagingService::conversationUrl(const std::string& sid) const {
    return ZUri(pathOf(settings_.address, "v1/Conversations")).withPathSegment(sid).toString();
}

std::string MessagingService::userConversationUrl(const std::string& sid) const {
    return ZUri(pathOf(settings_.address, "v1/Me/Conversations")).withPathSegment(sid).toString();
}

// Built anew for each request, so edits made by a test show in the next one. The links repeat the
// paths the routes serve; change both together.
json MessagingService::configuration() const {
    const std::string& a = settings_.address;
    json config = {
        {"identity", settings_.identity},
        {"url", pathOf(a, "Client/v2/Configuration")},
        {"options",
         {{"consumption_report_interval", "PT5S"},
          {"user_infos_to_subscribe", 100},
          {"reachability_enabled", true},
          {"http_cache_interval", "PT5S"},
          {"my_conversations_page_size", 100},
          {"media_attachments_count_limit", 10},
          {"media_attachment_size_limit_in_mb", 100},
          {"media_attachments_total_size_limit_in_mb", 200},
          {"email_bodies_allowed_mime_types", {"text/plain", "text/html"}},
          {"email_histories_allowed_mime_types", {"text/plain"}}}},
        {"sync_objects", {{"my_conversations", settings_.myConversationsMap}, {"my_user_info", settings_.myUserInfoMap}}},
        {"links",
         {{"my_conversations", pathOf(a, "v1/Me/Conversations")},
          {"conversations", pathOf(a, "v1/Conversations")},
          {"current_user", pathOf(a, "v1/Me")},
          {"users", pathOf(a, "v1/Users")},
          {"messages_receipts", pathOf(a, "v1/Conversations/%s/Messages/%s/Receipts")},
          {"typing", pathOf(a, "v1/Indicators/Typing")},
          {"media_service", "https://media.example.com/v1"},
          {"media_set_service", "https://media.example.com/v1/MediaSets"}}}};
    // Applied in the order they were made, so for the same pointer the last edit wins, and a
    // dropped key can be set again.
    for (const auto& [pointer, value] : configurationEdits_) {
        const json::json_pointer path(pointer);
        if (value) {
            config[path] = *value;
        } else if (config.contains(path)) {
            config[path.parent_pointer()].erase(path.back());
        }
    }
    return config;
}

// The frame for changes from the test's side. The change runs under the lock and must use the
// Locked methods; pushes and the outbox follow once it is free. If the change throws, the
// exception reaches the caller and neither delivery step runs.
template <typename Change>
void MessagingService::write(Change change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }
    report({});
    outbox_.flush();
}

// Stores the user for REST and seeds the sync map from the same values, so the two agree from the
// start.
void MessagingService::addUser(const MessagingUser& user) {
    write([&] {
        users_[user.identity] = user;
        seedLocked(TesselKind::Map, userInfoName(user.identity), userJson(user), userInfoItems(user));
    });
}

// The conversation and message are not checked, so receipts can be prepared before either exists.
void MessagingService::addReceipt(const std::string& conversationSid, const std::string& messageSid, json receipt) {
    write([&] { receipts_[conversationSid][messageSid].push_back(std::move(receipt)); });
}

optional<MessagingConversation> MessagingService::conversation(const std::string& sid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = conversations_.find(sid);
    if (found == conversations_.end()) return std::nullopt;
    return found->second->rest;
}

optional<MessagingEntry> MessagingService::entry(const std::string& sid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = conversations_.find(sid);
    if (found == conversations_.end()) return std::nullopt;
    return found->second->entry;
}

// Counts GETs only, by the exact URL with its query, so each page of a list has a count of its
// own.
size_t MessagingService::getCount(const std::string& url) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = getCounts_.find(url);
    return found == getCounts_.end() ? 0 : found->second;
}

size_t MessagingService::requestCount(MessagingRouteId route) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = requestCounts_.find(route);
    return found == requestCounts_.end() ? 0 : found->second;
}

// Scripts for a route queue up and are used one per request. Once they run out, requests are
// served normally again.
void MessagingService::script(MessagingRouteId route, MessagingScripted scripted) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[route].push_back(std::move(scripted));
}

// Runs the held requests in the order they came, against the state as it is now. A held command
// takes effect here and may meet a conversation that has since been removed.
size_t MessagingService::releaseHeld() {
    std::vector<std::pair<std::shared_ptr<TesselDeferred>, TesselAnswer>> released;
    std::vector<std::string> failures;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!held_.empty()) {
            Held held = std::move(held_.front());
            held_.pop_front();
            held.scripted.held = false;
            // With the transport down, a held request ends as one made now would, and changes
            // nothing.
            if (!up_) {
                released.emplace_back(held.deferred, tessel_wire::transportDownAnswer());
            } else {
                released.emplace_back(held.deferred, answerLocked(held.request, held.match, held.body, held.scripted, failures));
            }
        }
    }
    report(failures);
    // Resolved after the lock is released, because whoever waits may send the next request at
    // once, and handle() needs mutex_.
    for (auto& [deferred, answer] : released) deferred->resolve(answer);
    return released.size();
}

size_t MessagingService::heldCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
}

void MessagingService::dropConfigurationKey(const std::string& pointer) {
    std::lock_guard<std::mutex> lock(mutex_);
    configurationEdits_.emplace_back(pointer, std::nullopt);
}

void MessagingService::setConfigurationValue(const std::string& pointer, json value) {
    std::lock_guard<std::mutex> lock(mutex_);
    configurationEdits_.emplace_back(pointer, std::move(value));
}

// Adds to what is left from earlier calls. The commands concerned still take effect; only their
// reply becomes a 202 that names the resource to fetch.
void MessagingService::repeatNextMutations(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    repeatMutations_ += count;
}

// Holds for map items written from now on. Those already in the map keep their old keys until
// something writes them again.
void MessagingService::setAlternativeItemKeys(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    alternativeKeys_ = on;
}

void MessagingService::setPushTarget(PushTarget target) {
    std::lock_guard<std::mutex> lock(mutex_);
    pushTarget_ = std::move(target);
}

// Only queues, with the payload turned to text at once. Delivery waits for the next report(),
// outside the lock.
void MessagingService::pushLocked(const std::string& type, json payload) {
    pendingPushes_.emplace_back(type, payload.dump());
}

void MessagingService::push(const std::string& messageType, const json& payload) {
    write([&] { pushLocked(messageType, payload); });
}

void MessagingService::setRegistrationOutcome(TesselFailure outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    registrationOutcome_ = std::move(outcome);
}

// Records the message types whatever the outcome set by the test, so failed attempts show in
// committedRegistrations() too.
TesselFailure MessagingService::commitRegistrations(const std::vector<std::string>& messageTypes) {
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.push_back(messageTypes);
    return registrationOutcome_;
}

std::vector<std::vector<std::string>> MessagingService::committedRegistrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_;
}

// Like the two methods after it, changes one field and lets writeDocumentLocked bring the date,
// the document and the user's map item along. An unknown sid throws to the test.
void MessagingService::Writer::rename(const std::string& sid, const std::string& friendlyName) {
    service_.write([&] {
        Conversation& conversation = service_.conversationLocked(sid);
        conversation.rest.friendlyName = friendlyName;
        service_.writeDocumentLocked(conversation);
    });
}

void MessagingService::Writer::setAttributes(const std::string& sid, const std::string& attributes) {
    service_.write([&] {
        Conversation& conversation = service_.conversationLocked(sid);
        conversation.rest.attributes = attributes;
        service_.writeDocumentLocked(conversation);
    });
}

void MessagingService::Writer::setState(const std::string& sid, const std::string& state) {
    service_.write([&] {
        Conversation& conversation = service_.conversationLocked(sid);
        conversation.rest.state = state;
        service_.writeDocumentLocked(conversation);
    });
}

// For the simulated user's own identity this also updates the entry and, if the user had no part
// before, pushes that the conversation was added.
void MessagingService::Writer::join(const std::string& sid, const std::string& identity) {
    service_.write([&] { service_.joinLocked(service_.conversationLocked(sid), identity, "{}"); });
}

void MessagingService::Writer::leave(const std::string& sid, const std::string& identity) {
    service_.write([&] { service_.leaveLocked(service_.conversationLocked(sid), identity); });
}

// The simulated user is removed from outside, without a request: the roster item and the map item
// go, and a removal push follows if the user took part.
void MessagingService::Writer::removeUser(const std::string& sid) { leave(sid, service_.settings_.identity); }

void MessagingService::Writer::type(const std::string& sid) {
    service_.write([&] {
        // Only checks that the conversation exists; typing leaves no trace in the state.
        service_.conversationLocked(sid);
        const json payload = {{"channel_sid", sid},
                              {"identity", identity_},
                              {"typing_timeout", service_.settings_.typingTimeoutSeconds}};
        // Typing is an event and no object change, so it goes through the outbox and not
        // tesselWriter_. write() flushes it after the lock is released.
        service_.outbox_.add(TesselPushKind::Event, {kTypingMessageType, payload.dump()});
    });
}

// Takes the same path as a POST by the simulated user, but with this writer's identity as author,
// and returns the index the list gave the message.
int64_t MessagingService::Writer::send(const std::string& sid, const std::string& text) {
    int64_t index = 0;
    service_.write([&] {
        const TesselReply reply = service_.sendMessageLocked(service_.conversationLocked(sid), identity_,
                                                             json{{"body", text}});
        index = json::parse(reply.body).at("index").get<int64_t>();
    });
    return index;
}

// Removes the document alone. The conversation stays in conversations_ and in the user's map, so
// REST still serves it while opening its document fails.
void MessagingService::Writer::deleteChannelDocument(const std::string& sid) {
    service_.write([&] {
        Conversation& conversation = service_.conversationLocked(sid);
        service_.tesselWriter_.remove(conversation.documentSid);
        // The code is set for the unique name and for the sid, since a client may open the
        // document by either.
        service_.tessel_->setNotFoundCode(service_.documentName(sid), kDocumentNotFoundCode);
        service_.tessel_->setNotFoundCode(conversation.documentSid, kDocumentNotFoundCode);
    });
}

}  // namespace qrx::testing
