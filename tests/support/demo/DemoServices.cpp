/*
 * Seeds one conversation and plays bob's side of it. handle() first gets the real answer from the
 * client services, then react() looks at the request and that answer to decide what bob does. A
 * message sent by demo-user starts a scheduled answer, which sets awaitingRead_; a later read
 * position report uses it up. Pushes wait for flush(), so bob's immediate reactions reach the
 * client after the reply.
 */
#include "tests/support/demo/DemoServices.h"

#include <utility>

#include <nlohmann/json.hpp>


namespace qrx::testing {
namespace {

using nlohmann::json;

// The seed's messages are dated from here on (2024-01-01T00:00:00Z).
constexpr int64_t kFirstDate = 1704067200;

// The sid of the n-th message the services made (from 1).
std::string messageSid(int n) { return "IMDEMO" + std::to_string(n); }

// The kind is tested as well as the status, since a request that failed or is left unanswered must
// not set bob going.
bool succeeded(const TesselAnswer& answer) {
    return answer.kind == TesselAnswer::Kind::Reply && answer.reply.status >= 200 && answer.reply.status < 300;
}

}  // namespace

DemoServices::DemoServices(Schedule schedule) : schedule_(std::move(schedule)), services_(kUser) { seed(); }

void DemoServices::seed() {
    // demo-user, the service's own user, is there from the start.
    messaging().addUser({kBob, "Bob"});
    MessagingConversation general;
    general.uniqueName = kConversation;
    general.friendlyName = kConversationName;
    general.createdBy = kBob;
    general.participants = {kBob};
    MessagingEntry invited;
    invited.status = "invited";
    // The summary is written ahead of the messages and must agree with what addSeededMessage()
    // makes. With 3 messages the last has sid IMDEMO3, index 2 and a date two seconds after
    // kFirstDate.
    general.messagesCount = kSeededMessages;
    general.lastMessage = {{"sid", messageSid(kSeededMessages)},
                           {"author", kBob},
                           {"timestamp", tessel_wire::formatDate(kFirstDate + kSeededMessages - 1)},
                           {"index", kSeededMessages - 1}};
    conversationSid_ = messaging().addConversation(general, invited);
    // Comes after addConversation(), because the messages are filed under conversationSid_.
    for (int i = 0; i < kSeededMessages; ++i) addSeededMessage("Welcome, message " + std::to_string(i + 1));
}

// Bob's, written as history: the conversation's count and last message were seeded with them.
void DemoServices::addSeededMessage(const std::string& text) {
    const std::string date = tessel_wire::formatDate(kFirstDate + made_);
    // Counted between the date and the sid: the first message gets kFirstDate and IMDEMO1, the
    // third kFirstDate + 2 and IMDEMO3.
    ++made_;
    json item = {{"sid", messageSid(made_)},
                 {"text", text},
                 {"author", kBob},
                 {"timestamp", date},
                 {"dateUpdated", date},
                 {"lastUpdatedBy", kBob},
                 {"attributes", "{}"},
                 {"type", "text"}};
    const std::string list = messaging().syncSid(messaging().messagesName(conversationSid_));
    tessel().secondWriter().addItem(list, std::move(item));
}

TesselAnswer DemoServices::handle(const TesselRequest& request) {
    TesselAnswer answer = services_.handle(request);
    react(request, answer);
    return answer;
}

// demo-user's message in "general" sets bob typing, then answering; demo-user
// reporting a read position after that makes bob read demo-user's message.
void DemoServices::react(const TesselRequest& request, const TesselAnswer& answer) {
    if (!succeeded(answer)) return;
    const MessagingMatch match = matchMessagingRoute(messaging().settings().address, request);
    // The route is checked before its arguments are read, and requests about other conversations
    // are ignored.
    if (!match.route || !match.args.count("sid") || match.arg("sid") != conversationSid_) return;
    if (match.route->id == MessagingRouteId::SendMessage) {
        const json sent = json::parse(answer.reply.body, nullptr, false);
        // Without an index in the reply there is nothing for bob to read later, so he neither
        // types nor answers.
        if (!sent.is_object() || !sent.contains("index")) return;
        const int64_t index = sent.at("index").get<int64_t>();
        messaging().secondWriter(kBob).type(conversationSid_);
        schedule_(kTypingTime, [this, index] {
            bobAnswers();
            // Set after the answer, so a read position reported while bob is typing has no effect.
            // A further message answered before demo-user reports one replaces the index. The
            // scheduled function captures this, so the object must outlive it.
            awaitingRead_ = index;
        });
    } else if (match.route->id == MessagingRouteId::UpdateUserConversation && awaitingRead_ &&
               json::parse(request.body, nullptr, false).contains("last_read_message_index")) {
        const int64_t index = *awaitingRead_;
        // Cleared so that later reports do nothing until bob has answered again.
        awaitingRead_.reset();
        bobReads(index);
    }
}

void DemoServices::bobAnswers() {
    messaging().secondWriter(kBob).send(conversationSid_, kBobsAnswer);
    // This runs from the schedule, with no request whose reply would be followed by a flush.
    // bobReads() runs inside handle() and leaves flushing to the front end.
    flush();
}

void DemoServices::bobReads(int64_t index) {
    const std::string roster = messaging().syncSid(messaging().rosterName(conversationSid_));
    const optional<TesselObject> participants = tessel().object(roster);
    if (!participants) return;
    for (const auto& [id, item] : participants->items) {
        if (item.data.value("identity", std::string()) != kBob) continue;
        // Changes a copy of the whole item, so bob's other fields are kept when it is written
        // back.
        json read = item.data;
        read["lastConsumedMessageIndex"] = index;
        // made_ stays at 3 after seeding, which dates the read one second after the last seeded
        // message.
        read["lastConsumptionTimestamp"] = tessel_wire::formatDate(kFirstDate + made_);
        tessel().secondWriter().setItem(roster, id, std::move(read));
    }
}

void DemoServices::flush() { services_.flush(); }

void DemoServices::setSink(SimulatedService::Sink sink) { services_.setSink(std::move(sink)); }

void DemoServices::setFailureHandler(SimulatedService::FailureHandler handler) {
    services_.setFailureHandler(std::move(handler));
}

}  // namespace qrx::testing
