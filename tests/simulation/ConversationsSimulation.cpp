#include "tests/simulation/ConversationsSimulation.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMChannelOptions.h"
#include "messaging/data/IZMChannels.h"
#include "messaging/data/IZMClientListener.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/IZMessageOptions.h"
#include "messaging/data/IZMessages.h"
#include "messaging/messages/createMessagingClient.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/simulation/FaultSchedule.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"
#include "transport/http/errorCodes.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kTesselAddress = "https://tessel.example.com";
// More than any run sends: one query reads a whole messages list.
constexpr uint32_t kEveryMessage = 1000;
constexpr int kQueryAttempts = 10;
const char* const kOthers[] = {"other", "third"};
// The ones a user's own changes take.
const MessagingRouteId kFaultedRoutes[] = {
    MessagingRouteId::CreateConversation,
    MessagingRouteId::EditConversation,
    MessagingRouteId::Join,
    MessagingRouteId::Participant,
    MessagingRouteId::Leave,
    MessagingRouteId::UpdateUserConversation,
    MessagingRouteId::SendMessage,
    MessagingRouteId::DeleteMessage,
    MessagingRouteId::Conversation,
};

std::string resultText(const std::shared_ptr<IZMResult>& result) {
    if (!result) return "no result";
    return std::string(result->isSuccessful() ? "ok " : "failed ") + std::to_string(result->getStatus()) + "," +
           std::to_string(result->getCode()) + "," + result->getMessage();
}

struct ChannelOptions final : IZMChannelOptions {
    ChannelOptions(std::string friendlyName, std::string attributes)
        : friendlyName(std::move(friendlyName)), attributes(std::move(attributes)) {}
    std::string getFriendlyName() const override { return friendlyName; }
    std::string getAttributes() const override { return attributes; }
    std::string getUniqueName() const override { return {}; }
    optional<int32_t> getType() const override { return std::nullopt; }
    std::string friendlyName, attributes;
};

struct TextOptions final : IZMessageOptions {
    explicit TextOptions(std::string body) : body(std::move(body)) {}
    std::string getBody() const override { return body; }
    optional<std::string> getSubject() const override { return std::nullopt; }
    std::string getAttributes() const override { return {}; }
    std::list<std::string> getMediaSids() const override { return {}; }
    optional<std::string> getContentSid() const override { return std::nullopt; }
    optional<std::string> getContentVariables() const override { return std::nullopt; }
    std::string body;
};

// Every event the client tells the application joins the trace; none may come after shutdown.
class TracingListener final : public IZMClientListener {
public:
    explicit TracingListener(SimulationRun& run) : run_(run) {}

    void onClientSynchronization(ZMClientSynchronization value) override { told("sync " + std::to_string(value)); }
    void onError(std::shared_ptr<IZMResult> result) override { told("error " + resultText(result)); }
    void onNewMessageNotification(const std::string& channel, const std::string& message, int32_t) override {
        told("new message push " + channel + " " + message);
    }
    void onAddedToChannelNotification(const std::string& sid) override { told("added push " + sid); }
    void onRemovedFromChannelNotification(const std::string& sid) override { told("removed push " + sid); }
    void onBadgeCountNotification(int32_t) override { told("badge"); }
    void onNotificationSubscribed() override { told("push subscribed"); }
    void onNotificationFailed(std::shared_ptr<IZMResult> result) override { told("push failed " + resultText(result)); }
    void onUserUpdated(std::shared_ptr<IZMUser>, ZMUserUpdate) override { told("user updated"); }
    void onChannelUpdated(std::shared_ptr<IZMChannel> channel, ZMChannelUpdate update) override {
        told("conversation updated " + channel->getSid() + " " + std::to_string(update));
    }
    void onChannelAdded(std::shared_ptr<IZMChannel> channel) override {
        told("conversation added " + channel->getSid());
    }
    void onChannelDeleted(std::shared_ptr<IZMChannel> channel) override {
        told("conversation deleted " + channel->getSid());
    }
    void onMessageUpdated(std::shared_ptr<IZMessage> message, ZMMessageUpdate) override {
        told("message updated " + message->getSid());
    }
    void onMessageAdded(std::shared_ptr<IZMessage> message) override { told("message added " + message->getSid()); }
    void onMessageDeleted(std::shared_ptr<IZMessage> message) override { told("message deleted " + message->getSid()); }
    void onMemberUpdated(std::shared_ptr<IZMember>, ZMMemberUpdate) override { told("participant updated"); }
    void onMemberAdded(std::shared_ptr<IZMember>) override { told("participant added"); }
    void onMemberDeleted(std::shared_ptr<IZMember>) override { told("participant deleted"); }
    void onTypingStarted(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember>) override {
        told("typing started " + channel->getSid());
    }
    void onTypingEnded(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember>) override {
        told("typing ended " + channel->getSid());
    }
    void onUserSubscribed(std::shared_ptr<IZMUser>) override { told("user subscribed"); }
    void onUserUnsubscribed(std::shared_ptr<IZMUser>) override { told("user unsubscribed"); }

private:
    void told(const std::string& what) { run_.callback(what); }
    SimulationRun& run_;
};

// A change the client was told succeeded: some event of the Tessel object must show it.
struct Confirmed {
    std::string what;
    std::string objectSid;
    std::string type;  // the event type's end
    std::function<bool(const json& payload, const std::string& type)> shows;
};

json itemData(const json& payload) { return payload.value("item_data", json::object()); }
std::string itemKey(const json& payload) { return payload.value("item_key", std::string()); }

class ConversationsWorld : public SimulationRun {
public:
    explicit ConversationsWorld(uint64_t seed) : SimulationRun(seed) {}
    // Nothing queued may outlive what it points to.
    ~ConversationsWorld() override { executor()->stop(); }

    SimulationOutcome run() {
        setUp();
        start();
        if (!broken()) workload([this] { act(); });
        if (!broken()) converge();
        if (!broken()) shutDownClient();
        return finish();
    }

private:
    void setUp() {
        service = makeTesselService(*this);
        messaging = std::make_shared<MessagingService>(service->tesselService());
        service->addService(messaging->host(), messaging);
        messaging->setFailureHandler(
            [this](const std::string& failure) { violate("the messaging service refused a request: " + failure); });
        plexwire = TestPlexwire::attach(service);
        ZMClient::registerNotificationTypes(plexwire);
        configuration = std::make_shared<FakeConfiguration>(
            std::map<std::string, std::string>{{config_keys::kChatServiceAddr, messaging->settings().address},
                                               {config_keys::kDataServiceAddr, kTesselAddress}});
        users = random().chance(50) ? 2 : 3;
        // The service knows its own user already.
        for (std::size_t user = 1; user < users; ++user) {
            MessagingUser made;
            made.identity = kOthers[user - 1];
            made.friendlyName = made.identity;
            messaging->addUser(made);
        }
        const int seeded = static_cast<int>(random().between(1, 3));
        for (int i = 0; i < seeded; ++i) addConversation("Room " + std::to_string(i), random().chance(70));
        myConversations = messaging->syncSid(messaging->settings().myConversationsMap);
    }

    TesselService& tessel() { return service->tessel(); }
    const std::string& me() const { return messaging->settings().identity; }
    std::string other() { return kOthers[random().below(users - 1)]; }

    void addConversation(const std::string& name, bool joined) {
        MessagingConversation conversation;
        conversation.friendlyName = name;
        // The user's list starts from the private ones alone: public ones are fetched by sid.
        conversation.type = "private";
        conversation.createdBy = other();
        conversation.participants = {conversation.createdBy};
        if (joined) conversation.participants.push_back(me());
        MessagingEntry entry;
        entry.status = joined ? "joined" : "invited";
        const std::string sid = messaging->addConversation(conversation, entry);
        known.insert(sid);
        note("conversation " + sid + " (" + conversation.type + ", " + entry.status + ")");
    }

    // Without faults: the simulation is of what comes after.
    void start() {
        const std::size_t started = call("start");
        client = createMessagingClient(
            executor(), "token-0", "simulation", listener, configuration, push, plexwire,
            [this, started](std::shared_ptr<IZMResult> result) { answered(started, resultText(result)); });
        pass(5s);
        if (client->currentState() != StateInitialized) return violate("the client did not start without faults");
        std::string listed;
        for (auto& channel : userChannels()) listed += " " + channel->getSid();
        note("the client lists:" + listed);
    }

    ZMResultCallback answer(const std::string& what, std::function<void()> succeeded = {}) {
        const std::size_t made = call(what);
        return [this, made, succeeded](std::shared_ptr<IZMResult> result) {
            answered(made, resultText(result));
            if (result && result->isSuccessful() && succeeded) succeeded();
        };
    }
    template <typename Value>
    ZMCallback<Value> answerWith(const std::string& what, std::function<void(const Value&)> succeeded) {
        const std::size_t made = call(what);
        return [this, made, succeeded](std::shared_ptr<IZMResult> result, Value value) {
            answered(made, resultText(result));
            if (result && result->isSuccessful()) succeeded(value);
        };
    }

    std::vector<std::shared_ptr<IZMChannel>> userChannels() {
        std::shared_ptr<IZMChannels> channels = client->getChannels();
        if (!channels) return {};
        const auto listed = channels->getUserChannels();
        return {listed.begin(), listed.end()};
    }
    // A conversation of the client's list, joined ones only when asked.
    std::shared_ptr<IZMChannel> someChannel(bool joined) {
        std::vector<std::shared_ptr<IZMChannel>> chosen;
        for (auto& channel : userChannels()) {
            if (!joined || channel->getStatus() == 1) chosen.push_back(channel);
        }
        return chosen.empty() ? nullptr : chosen[random().below(chosen.size())];
    }
    std::string someKnown() {
        auto it = known.begin();
        std::advance(it, static_cast<long>(random().below(known.size())));
        return *it;
    }
    std::string documentOf(const std::string& sid) { return messaging->syncSid(messaging->documentName(sid)); }
    std::string messagesOf(const std::string& sid) { return messaging->syncSid(messaging->messagesName(sid)); }
    std::string number() { return std::to_string(random().between(0, 999)); }

    using Shows = std::function<bool(const json& payload, const std::string& type)>;
    void confirm(std::string what, std::string objectSid, std::string type, Shows shows) {
        confirmed.push_back({std::move(what), std::move(objectSid), std::move(type), std::move(shows)});
    }
    void confirmDocument(const std::string& what, const std::string& sid, const char* member,
                         const std::string& value) {
        confirm(what, documentOf(sid), "document_updated", [member, value](const json& payload, const std::string&) {
            return payload.value("document_data", json::object()).value(member, std::string()) == value;
        });
    }

    void act() {
        switch (random().below(20)) {
            case 0: {
                const std::string name = "Made " + number();
                const std::string attributes = R"({"n":)" + number() + "}";
                client->getChannels()->createConversation(
                    std::make_shared<ChannelOptions>(name, attributes),
                    answerWith<std::shared_ptr<IZMChannel>>("create " + name, [this, name](const auto& channel) {
                        if (!channel) return violate("create told succeeded without a conversation: " + name);
                        const std::string sid = channel->getSid();
                        known.insert(sid);
                        if (!messaging->conversation(sid)) violate("created, missing at the service: " + sid);
                    }));
                break;
            }
            case 1: {
                auto channel = someChannel(false);
                if (!channel) break;
                const std::string sid = channel->getSid();
                const std::string name = "Renamed " + number();
                const std::string what = "rename " + sid + " " + name;
                channel->setFriendlyName(name, answer(what, [=] { confirmDocument(what, sid, "friendlyName", name); }));
                break;
            }
            case 2: {
                auto channel = someChannel(false);
                if (!channel) break;
                const std::string sid = channel->getSid();
                const std::string attributes = R"({"n":)" + number() + "}";
                const std::string what = "attributes " + sid + " " + attributes;
                channel->setAttributes(attributes,
                                       answer(what, [=] { confirmDocument(what, sid, "attributes", attributes); }));
                break;
            }
            case 3:
                join();
                break;
            case 4: {
                auto channel = someChannel(true);
                if (!channel) break;
                const std::string sid = channel->getSid();
                const std::string what = "leave " + sid;
                channel->leave(answer(what, [=] {
                    confirm(what, myConversations, "item_removed",
                            [sid](const json& payload, const std::string&) { return itemKey(payload) == sid; });
                }));
                break;
            }
            case 5:
                readPosition();
                break;
            case 6: {
                auto channel = someChannel(true);
                auto messages = channel ? channel->getMessages() : nullptr;
                if (!messages) break;
                const std::string sid = channel->getSid();
                const std::string what = "send in " + sid;
                messages->sendMessage(TextOptions("hello " + number()),
                                      answerWith<std::shared_ptr<IZMessage>>(what, [=](const auto& message) {
                                          if (!message) return violate("sent told succeeded without a message: " + sid);
                                          const std::string messageSid = message->getSid();
                                          confirm(what, messagesOf(sid), "item_added",
                                                  [messageSid](const json& payload, const std::string&) {
                                                      return itemData(payload).value("sid", std::string()) ==
                                                             messageSid;
                                                  });
                                      }));
                break;
            }
            case 7: {
                auto channel = someChannel(true);
                auto messages = channel ? channel->getMessages() : nullptr;
                if (!messages) break;
                const auto cached = messages->getMessageList();
                if (cached.empty()) break;
                auto message = *std::next(cached.begin(), static_cast<long>(random().below(cached.size())));
                int64_t index = -1;
                message->getMessageIndex(index);
                const std::string sid = channel->getSid();
                const std::string what = "remove " + message->getSid() + " in " + sid;
                messages->removeMessage(message, answer(what, [=] {
                                            confirm(what, messagesOf(sid), "item_removed",
                                                    [index](const json& payload, const std::string&) {
                                                        return payload.value("item_index", int64_t{-1}) == index;
                                                    });
                                        }));
                break;
            }
            case 8:
            case 9:
                secondWriter();
                break;
            case 10:
                if (random().chance(30)) refuseToken();
                break;
            default:
                fault();
                break;
        }
    }

    // A conversation the client was invited to, or one it knows of and is not in.
    void join() {
        std::shared_ptr<IZMChannel> invited;
        for (auto& channel : userChannels()) {
            if (channel->getStatus() == 0) invited = channel;
        }
        if (invited && random().chance(70)) {
            joinChannel(invited);
            return;
        }
        const std::string sid = someKnown();
        client->getChannels()->getChannel(
            sid, answerWith<std::shared_ptr<IZMChannel>>("get " + sid, [this](const auto& got) {
                if (got && got->getStatus() != 1) joinChannel(got);
            }));
    }

    void joinChannel(const std::shared_ptr<IZMChannel>& channel) {
        const std::string sid = channel->getSid();
        const std::string what = "join " + sid;
        channel->join(answer(what, [=] {
            confirm(what, myConversations, "item_", [sid](const json& payload, const std::string&) {
                return itemKey(payload) == sid && itemData(payload).value("status", std::string()) == "joined";
            });
        }));
    }

    void readPosition() {
        auto channel = someChannel(true);
        auto messages = channel ? channel->getMessages() : nullptr;
        if (!messages) return;
        const std::string sid = channel->getSid();
        const int64_t index = random().between(0, 5);
        auto& issued = readPositions[sid];
        issued.push_back(index);
        const std::string what = "read " + sid + " up to " + std::to_string(index);
        messages->setLastConsumedMessageIndex(
            index, answerWith<optional<int32_t>>(what, [this, what, sid, from = issued.size() - 1](const auto&) {
                // Reports close together go out as one, with the latest index.
                const auto& all = readPositions[sid];
                const std::set<int64_t> any(all.begin() + static_cast<long>(from), all.end());
                confirm(what, myConversations, "item_", [sid, any](const json& payload, const std::string& type) {
                    if (itemKey(payload) != sid) return false;
                    // Leaving drops the user's entry, read position and all; the service takes reports
                    // for a conversation left without a trace.
                    if (type.find("item_removed") != std::string::npos) return true;
                    const json read = itemData(payload).value("lastConsumedMessageIndex", json());
                    return read.is_number_integer() && any.count(read.get<int64_t>()) > 0;
                });
            }));
    }

    void secondWriter() {
        MessagingService::Writer writer = messaging->secondWriter(other());
        const std::string sid = someKnown();
        const auto conversation = messaging->conversation(sid);
        switch (random().below(7)) {
            case 0:
                note("second writer: rename " + sid);
                writer.rename(sid, "Theirs " + number());
                break;
            case 1:
                note("second writer: attributes " + sid);
                writer.setAttributes(sid, R"({"theirs":)" + number() + "}");
                break;
            case 2: {
                const std::string who = kOthers[random().below(users - 1)];
                const auto& in = conversation->participants;
                if (std::find(in.begin(), in.end(), who) != in.end()) {
                    note("second writer: " + who + " leaves " + sid);
                    writer.leave(sid, who);
                } else {
                    note("second writer: " + who + " joins " + sid);
                    writer.join(sid, who);
                }
                break;
            }
            case 3:
                note("second writer: sends in " + sid);
                writer.send(sid, "theirs " + number());
                break;
            case 4:
                addConversation("Theirs " + number(), random().chance(50));
                break;
            case 5: {
                const auto& in = conversation->participants;
                if (std::find(in.begin(), in.end(), me()) != in.end()) {
                    note("second writer: removes this user from " + sid);
                    writer.removeUser(sid);
                } else {
                    note("second writer: adds this user to " + sid);
                    writer.join(sid, me());
                }
                break;
            }
            default:
                note("second writer: types in " + sid);
                writer.type(sid);
                break;
        }
    }

    // The transport refuses the token until the application gives a new one,
    // first to the transport and then, once it took it, to the client.
    void refuseToken() {
        if (tokenRefused) return;
        tokenRefused = true;
        note("fault: token refused");
        service->refuseToken(ZErrorInfo(401, error_codes::kUnauthorized, "Token refused"));
        later(std::chrono::milliseconds(random().between(100, 5000)), "a new token", [this] {
            tokenRefused = false;
            const std::string token = "token-" + std::to_string(++tokens);
            const std::size_t made = call("transport update token");
            plexwire->updateToken(token).handoff(executors::Sync::instance(),
                                                 [this, made, token](const expected<ZOperationResult<void>>& outcome) {
                                                     const bool took = outcome && outcome.value().isSuccessful();
                                                     answered(made, took ? "ok" : "failed");
                                                     if (took) {
                                                         client->updateToken(token, answer("client update token"));
                                                     }
                                                 });
        });
    }

    // Half the time one of the Tessel service's faults, else the next request of one of the messaging routes.
    void fault() {
        if (random().chance(50)) return drawTesselFault(*this, *service);
        const MessagingRouteId route = kFaultedRoutes[random().below(std::size(kFaultedRoutes))];
        note(std::string("on ") + messagingRoute(route).name + ":");
        MessagingScripted scripted;
        scripted.scripted = drawRequestFault(*this);
        if (scripted.scripted.kind == TesselScripted::Kind::Respond) {
            scripted.scripted.reply.headers.emplace(tessel_wire::kContentTypeHeader, tessel_wire::kReplyContentType);
        }
        messaging->script(route, scripted);
    }

    void converge() {
        if (!settle()) return;
        checkConfirmed();
        if (!broken()) compare();
        if (!broken()) compareCollections();
    }

    void checkConfirmed() {
        for (const Confirmed& change : confirmed) {
            const auto events = tessel().events(change.objectSid);
            const bool found = std::any_of(events.begin(), events.end(), [&](const TesselEvent& event) {
                return event.type.find(change.type) != std::string::npos && change.shows(event.payload, event.type);
            });
            if (found) continue;
            std::string seen;
            for (const TesselEvent& event : events) seen += " " + event.type + event.payload.dump();
            note("  the service's events:" + seen);
            return violate("told it succeeded, missing at the service: " + change.what);
        }
    }

    // What the client shows of each conversation against what the service holds.
    void compare() {
        std::map<std::string, json> shown;
        for (auto& channel : userChannels()) {
            json seen = {{"status", channel->getStatus()},
                         {"name", channel->getFriendlyName()},
                         {"attributes", json::parse(channel->getAttributes(), nullptr, false)}};
            int64_t read = -1;
            auto messages = channel->getMessages();
            if (messages && messages->getLastConsumedMessageIndex(read)) seen["read"] = read;
            shown[channel->getSid()] = seen;
        }
        std::map<std::string, json> held;
        const optional<TesselObject> map = tessel().object(myConversations);
        for (const auto& item : map->items) {
            const std::string sid = std::get<std::string>(item.first);
            const auto conversation = messaging->conversation(sid);
            const auto entry = messaging->entry(sid);
            json should = {{"status", entry->status == "joined"    ? 1
                                      : entry->status == "invited" ? 0
                                                                   : 2},
                           {"name", conversation->friendlyName},
                           {"attributes", json::parse(conversation->attributes, nullptr, false)}};
            if (entry->lastReadMessageIndex) should["read"] = *entry->lastReadMessageIndex;
            held[sid] = should;
        }
        if (shown != held) {
            std::string states;
            for (auto& channel : userChannels()) {
                states += " " + channel->getSid() + ":" + std::to_string(channel->getSynchronizationStatus());
            }
            note("  the client's synchronisation of each:" + states);
            violate("the client shows " + json(shown).dump() + ", the service holds " + json(held).dump());
        }
    }

    struct FullView {
        std::string sid;
        std::shared_ptr<IZMMembers> members;
        std::shared_ptr<IZMessages> messages;
    };

    // Every joined conversation is synchronised in full: its synchronisation
    // "all" (3), both its collections initialised. It then holds every
    // participant of the service's map, its messages list answers a query
    // with every message of the service's list, and after that query its
    // cache holds those messages and no other (none the service removed).
    void compareCollections() {
        std::vector<FullView> full;
        std::string unsynchronised;
        for (auto& channel : userChannels()) {
            if (channel->getStatus() != 1) continue;
            auto members = channel->getMembers();
            auto messages = channel->getMessages();
            const int32_t membersState = members ? members->getCollectionState() : -1;
            const int32_t messagesState = messages ? messages->getCollectionState() : -1;
            if (channel->getSynchronizationStatus() != 3 || membersState != StateMembersInitialized ||
                messagesState != StateMessagesInitialized) {
                unsynchronised += " " + channel->getSid() + " (synchronisation " +
                                  std::to_string(channel->getSynchronizationStatus()) + ", participants " +
                                  std::to_string(membersState) + ", messages " + std::to_string(messagesState) + ")";
                continue;
            }
            full.push_back({channel->getSid(), std::move(members), std::move(messages)});
        }
        if (!unsynchronised.empty()) return violate("joined, never synchronised in full:" + unsynchronised);
        std::string compared;
        for (const FullView& view : full) compared += " " + view.sid;
        note("the participants and messages of:" + compared);
        std::vector<optional<json>> queried(full.size());
        for (std::size_t i = 0; i < full.size(); ++i) {
            if (!(queried[i] = everyMessage(full[i]))) return;
        }
        std::string differences;
        for (std::size_t i = 0; i < full.size(); ++i) {
            const std::string& sid = full[i].sid;
            json participants = json::object();
            for (const auto& member : full[i].members->getMembersList()) {
                participants[member->getSid()] = member->getIdentity();
            }
            const json shown = {{"participants", participants},
                                {"messages", *queried[i]},
                                {"cached", messagesJson(full[i].messages->getMessageList())}};
            const json held = heldCollections(sid);
            for (const char* part : {"participants", "messages", "cached"}) {
                if (shown[part] == held[part]) continue;
                differences += std::string(" ") + sid + " " + part + ": the client " + shown[part].dump() +
                               ", the service " + held[part].dump() + ";";
            }
        }
        if (!differences.empty()) violate("the client's collections differ from the service's:" + differences);
    }

    // Every message the conversation's list holds, as a query answers them.
    // Scripted faults no request took yet are taken by these queries: a
    // failed one is asked again, as an application would.
    optional<json> everyMessage(const FullView& full) {
        for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
            // Answered on the executor the clock drives.
            auto answer = std::make_shared<optional<json>>();
            auto failed = std::make_shared<std::string>();
            full.messages->getMessagesAfter(
                [answer, failed](std::shared_ptr<IZMResult> result, std::list<std::shared_ptr<IZMessage>> got) {
                    if (result && result->isSuccessful()) {
                        *answer = messagesJson(got);
                    } else {
                        *failed = resultText(result);
                    }
                },
                0, kEveryMessage);
            for (int second = 0; second < 120 && !*answer && failed->empty(); ++second) pass(1s);
            if (*answer) return *answer;
            note("the query of every message in " + full.sid + ": " + (failed->empty() ? "no answer" : *failed));
        }
        violate("no query of every message in " + full.sid + " succeeded");
        return std::nullopt;
    }

    static json messagesJson(const std::list<std::shared_ptr<IZMessage>>& messages) {
        json shown = json::array();
        for (const auto& message : messages) {
            int64_t index = -1;
            message->getMessageIndex(index);
            shown.push_back({{"index", index},
                             {"sid", message->getSid()},
                             {"author", message->getAuthor()},
                             {"body", message->getBody()}});
        }
        return shown;
    }

    // The conversation's participants map and messages list at the service, as the client shows them.
    json heldCollections(const std::string& sid) {
        json participants = json::object();
        if (const auto roster = tessel().object(messaging->syncSid(messaging->rosterName(sid)))) {
            for (const auto& [key, item] : roster->items) {
                participants[std::get<std::string>(key)] = item.data.value("identity", std::string());
            }
        }
        json messages = json::array();
        if (const auto list = tessel().object(messagesOf(sid))) {
            for (const auto& [key, item] : list->items) {
                messages.push_back({{"index", std::get<int64_t>(key)},
                                    {"sid", item.data.value("sid", std::string())},
                                    {"author", item.data.value("author", std::string())},
                                    {"body", item.data.value("text", std::string())}});
            }
        }
        return {{"participants", participants}, {"messages", messages}, {"cached", messages}};
    }

    void shutDownClient() {
        shutDown([this] { client->shutdown(); });
        client.reset();
        executor()->advancePastEveryDeadline(1000);
    }

    std::shared_ptr<FakeTesselService> service;
    std::shared_ptr<MessagingService> messaging;
    std::shared_ptr<TestPlexwire> plexwire;
    std::shared_ptr<FakeConfiguration> configuration;
    std::shared_ptr<FakeNotificationClient> push =
        std::make_shared<FakeNotificationClient>(std::make_shared<CallRecorder>());
    std::shared_ptr<TracingListener> listener = std::make_shared<TracingListener>(*this);
    std::shared_ptr<ZMClient> client;
    std::size_t users = 2;
    std::string myConversations;
    std::set<std::string> known;
    std::vector<Confirmed> confirmed;
    // The read positions this client asked for, by conversation, in order.
    std::map<std::string, std::vector<int64_t>> readPositions;
    bool tokenRefused = false;
    int tokens = 0;
};

}  // namespace

SimulationOutcome simulateConversations(uint64_t seed) { return ConversationsWorld(seed).run(); }

}  // namespace qrx::testing
