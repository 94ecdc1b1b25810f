/*
 * Drives the simulated messaging service in two ways and checks its answers against the state
 * behind them. The first fixture hands requests straight to the service, keeps what it reports,
 * sends and pushes in vectors, and compares REST replies with the sync objects held by the Tessel
 * service beside it. The second puts the service behind the persistent test transport, where
 * answers and notifications move only when a manual executor runs. Both fixtures build their state
 * anew for each test, but commands within one test share the service's memory of mutation ids, so
 * a new command there needs an id not yet used.
 */
#include "tests/support/messaging/MessagingService.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/ConsumptionReportCommand.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/messagingWire.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNPayloadHelper.h"
#include "transport/plexwire/INotificationObserver.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using namespace messaging_wire;

// Matches the default address in MessagingSettings, which both fixtures keep, so URLs built from
// it reach the simulated routes.
const std::string A = "https://messaging.example.com";
// The id that post() and remove() use when none is given. A second, different command in the same
// test must pass its own, or it is taken for a repeat and answered 202 with the first one's
// resource.
const char kUuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A request as the library's commands and readers make them.
TesselRequest get(const std::string& url, long long timeoutMs = kReadTimeoutMs) {
    // No headers and no body, as a stray Content-Type on a read is reported. The default limit
    // suits ordinary reads; the configuration, and a resource fetched on behalf of a command, need
    // 90000 passed in.
    return {"GET", url, {}, "", std::chrono::milliseconds(timeoutMs)};
}

// jsonCommand supplies the content headers and the mutation id header, which the malformed cases
// below then alter or erase one at a time.
TesselRequest post(const std::string& url, const json& body, const std::string& mutationId = kUuid) {
    return jsonCommand(url, body, mutationId);
}

TesselRequest remove(const std::string& url, const std::string& mutationId = kUuid) {
    // A delete has the mutation id of a command but no content headers, and its body must stay
    // empty because a body is reported as a failure. The 90000 ms equal the default
    // commandTimeout.
    return {"DELETE", url, {{kMutationIdHeader, mutationId}}, "", std::chrono::milliseconds(90000)};
}

// Typing is a POST without the traits of a command: form-encoded, no mutation id, and the time
// limit of a read.
TesselRequest typing(const std::string& sid) {
    return {"POST", A + "/v1/Indicators/Typing", {{kContentTypeHeader, kFormContentType}}, "ChannelSid=" + sid,
            std::chrono::milliseconds(kReadTimeoutMs)};
}

class MessagingServiceTest : public ::testing::Test {
protected:
    // The handlers only append, so a test sees everything since construction unless it clears a
    // vector itself.
    MessagingServiceTest() {
        service->setFailureHandler([this](const std::string& failure) { failures.push_back(failure); });
        service->setSink([this](const TesselMessage& message) { sent.push_back(message); });
        // TesselMessage serves here just as a pair of type and payload; these entries come from
        // the push target, not from the sink that fills sent.
        service->setPushTarget(
            [this](const std::string& type, const std::string& payload) { pushes.push_back({type, payload}); });
        // Only the other user has to be added: the tests read the user "me" without adding it, and
        // find "other" second in the list of users.
        service->addUser({"other", "Other", "{}", false, true});
        // Having "me" among the participants is what makes the entry "joined", although the entry
        // passed by default says "not_participating".
        MessagingConversation general;
        general.sid = "CH1";
        general.friendlyName = "General";
        general.participants = {"me", "other"};
        service->addConversation(general);
    }

    // Both checks are non-fatal, so a wrong status still yields the body for the caller's own
    // comparisons. An empty body becomes a null json, which is how the 204 answers are compared. A
    // body that is not JSON would throw in the parse, so tests expecting one call handle()
    // directly.
    json reply(const TesselRequest& request, int status = 200) {
        const TesselAnswer answer = service->handle(request);
        EXPECT_EQ(answer.kind, TesselAnswer::Kind::Reply) << request.url;
        EXPECT_EQ(answer.reply.status, status) << request.url << " " << answer.reply.body;
        return answer.reply.body.empty() ? json() : json::parse(answer.reply.body);
    }

    // Declared before service, whose initializer takes it: members are initialized in the order of
    // declaration.
    std::shared_ptr<TesselService> tessel = std::make_shared<TesselService>();
    std::shared_ptr<MessagingService> service = std::make_shared<MessagingService>(tessel);
    std::vector<std::string> failures;
    std::vector<TesselMessage> sent;
    std::vector<TesselMessage> pushes;
};

// One request per row against a single service, so the rows build on each other and their order
// matters. The reads of CH1 come before the row that renames it, and the participant added in the
// table is the one removed after the loop.
TEST_F(MessagingServiceTest, EachRouteAnswersFromTheState) {
    const std::string C = A + "/v1/Conversations/CH1";
    const std::string U = A + "/v1/Me/Conversations/CH1";
    service->addReceipt("CH1", "IM1", {{"sid", "DR1"}, {"message_sid", "IM1"}, {"status", "read"}});
    struct Case {
        TesselRequest request;
        int status;
        const char* pointer;  // into the reply
        json value;
    };
    // The two edits of the user's entry go to the same URL, so they must differ in mutation id;
    // the second names its own and the first gets one in the loop. The unknown user is a proper
    // 404 answer, not a failure.
    const Case cases[] = {
        {get(A + "/Client/v2/Configuration", 90000), 200, "/links/messages_receipts",
         A + "/v1/Conversations/%s/Messages/%s/Receipts"},
        {get(C), 200, "/sync_objects/conversation", "CH1.channel"},
        {get(C), 200, "/participants_count", 2},
        {get(U), 200, "/status", "joined"},
        {get(A + "/v1/Me/Conversations?PageSize=100"), 200, "/conversations/0/conversation_sid", "CH1"},
        {get(A + "/v1/Users?ConversationSid=CH1"), 200, "/users/1/identity", "other"},
        {get(A + "/v1/Users/other"), 200, "/sync_objects/user_info_map", "other.userInfo"},
        {get(C + "/Messages/IM1/Receipts"), 200, "/delivery_receipts/0/status", "read"},
        {get(A + "/v1/Users/nobody"), 404, "/code", kNotFoundCode},
        {post(C, {{"friendly_name", "Renamed"}}), 200, "/friendly_name", "Renamed"},
        {post(U, {{"notification_level", "muted"}}), 200, "/notification_level", "muted"},
        {post(U, {{"last_read_message_index", 4}}, "1f8fad5b-d9cb-469f-a165-70867728950e"), 200,
         "/last_read_message_index", 4},
        {post(C + "/Participants", {{"identity", "third"}}), 201, "/identity", "third"},
        {post(A + "/v1/Conversations",
              {{"friendly_name", "New"}, {"unique_name", "new"}, {"attributes", ""}, {"type", "public"}},
              "2f8fad5b-d9cb-469f-a165-70867728950e"),
         201, "/type", "public"},
        {typing("CH1"), 200, "/typing_timeout", 5},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.method + " " + c.request.url + " " + c.request.body);
        // Copied because the rows are const and the mutation id may have to be replaced.
        TesselRequest request = c.request;
        // Each command its own mutation, but for those that name one.
        if (request.headers.count(kMutationIdHeader) && request.headers.find(kMutationIdHeader)->second == kUuid) {
            // The fixed part ends in ten digits of the last group and the counter adds two,
            // completing the twelve a UUID needs: the first command gets ...289510, the next
            // ...289511. Starting at 10 keeps the suffix at two digits for up to 90 commands.
            request.headers.find(kMutationIdHeader)->second = "3f8fad5b-d9cb-469f-a165-7086772895" + std::to_string(10 + n++);
        }
        const json body = reply(request, c.status);
        // With a default given, a path absent from the reply yields null, so the row fails with
        // the body printed instead of throwing.
        EXPECT_EQ(body.value(json::json_pointer(c.pointer), json()), c.value) << body.dump();
    }
    // Also covers the 404 row: asking for something that does not exist is no departure from what
    // the service accepts.
    EXPECT_THAT(failures, ::testing::IsEmpty());
    // The path names the participant by identity; the empty 204 body comes back from reply() as
    // null.
    EXPECT_EQ(reply(remove(C + "/Participants/third", "4f8fad5b-d9cb-469f-a165-70867728950e"), 204), json());
    EXPECT_EQ(reply(remove(C, "5f8fad5b-d9cb-469f-a165-70867728950e"), 204), json());
    EXPECT_FALSE(service->conversation("CH1"));
    // Two rows read exactly this URL. The receipts below it, the POSTs and the DELETE do not
    // count, and the count outlives the conversation.
    EXPECT_EQ(service->getCount(C), 2u);
}

TEST_F(MessagingServiceTest, ACommandChangesTheReadAndTheSyncObjectsAtOnce) {
    const std::string documentSid = service->syncSid("CH1.channel");
    const std::string mapSid = service->syncSid("me.conversations");
    // Seeding may already have left events, so the test measures growth from here rather than
    // absolute numbers.
    const size_t documentEvents = tessel->events(documentSid).size();
    const size_t mapEvents = tessel->events(mapSid).size();
    reply(post(A + "/v1/Conversations/CH1", {{"friendly_name", "Renamed"}}));
    EXPECT_EQ(reply(get(A + "/v1/Conversations/CH1")).at("friendly_name"), "Renamed");
    EXPECT_EQ(tessel->object(documentSid)->data.at("friendlyName"), "Renamed");
    // Fatal, because back() on the next line needs an event to be there. One rename must give one
    // event on the document and one on the map, not a separate event per field.
    ASSERT_EQ(tessel->events(documentSid).size(), documentEvents + 1);
    EXPECT_EQ(tessel->events(documentSid).back().type, "document_updated");
    EXPECT_EQ(tessel->events(mapSid).size(), mapEvents + 1);

    // A fresh id, since the rename above has used the default one.
    reply(post(A + "/v1/Me/Conversations/CH1", {{"last_read_message_index", 7}},
               "7f8fad5b-d9cb-469f-a165-70867728950e"));
    // The REST name last_read_message_index appears in the map's item as lastConsumedMessageIndex.
    // Map items are looked up by a string key, list items by an int64_t index, hence the explicit
    // std::string.
    EXPECT_EQ(tessel->object(mapSid)->items.at(std::string("CH1")).data.at("lastConsumedMessageIndex"), 7);
    // The switch comes before a command that writes the CH1 item again, and the item is read after
    // that. The alternative spelling must replace the usual one, not stand beside it, as the last
    // check shows.
    service->setAlternativeItemKeys(true);
    reply(post(A + "/v1/Me/Conversations/CH1", {{"notification_level", "muted"}},
               "6f8fad5b-d9cb-469f-a165-70867728950e"));
    const json item = tessel->object(mapSid)->items.at(std::string("CH1")).data;
    EXPECT_EQ(item.at("notification_level"), "muted");
    EXPECT_EQ(item.at("sync_objects").at("conversation"), "CH1.channel");
    EXPECT_FALSE(item.contains("notificationLevel"));
}

// Sends the identical request twice. The first is carried out and answered 201; the second is
// recognized by its mutation id and answered 202 with the URL to fetch instead of the participant.
TEST_F(MessagingServiceTest, ARepeatedMutationIdIsAnsweredWithItsResource) {
    const TesselRequest join = post(A + "/v1/Conversations/CH1/Participants", {{"identity", "third"}});
    reply(join, 201);
    const json repeat = reply(join, 202);
    EXPECT_EQ(repeat.at("resource_url"), A + "/v1/Conversations/CH1/Participants/third");
    // The two participants of the fixture plus "third": the repeat has not joined anyone again.
    EXPECT_EQ(service->conversation("CH1")->participants.size(), 3u);
    // The resource is fetched by a command, with the command's time limit.
    EXPECT_EQ(reply(get(repeat.at("resource_url"), 90000)).at("identity"), "third");
    EXPECT_THAT(failures, ::testing::IsEmpty());
}

// Each row spoils a request in some respect and names a piece of the failure text expected for it.
TEST_F(MessagingServiceTest, EachMalformedRequestIsAFailure) {
    const std::string U = A + "/v1/Me/Conversations/CH1";
    // Takes the request by value and returns the changed copy, so a row can start from a
    // well-formed request and alter one thing inside the table.
    auto with = [](TesselRequest request, auto change) {
        change(request);
        return request;
    };
    struct Case {
        TesselRequest request;
        const char* failure;
    };
    // The time limits differ by route: 90000 ms is wrong for reading the user's entry, while the
    // 60000 ms default is wrong for the configuration. Paging differs too: the user's
    // conversations insist on PageSize=100, while the users request here may not carry PageSize at
    // all.
    const Case cases[] = {
        {get(A + "/v1/Nowhere"), "serves no such path"},
        {{"PUT", U, {}, "", std::chrono::milliseconds(60000)}, "no such method"},
        {with(get(U), [](TesselRequest& r) { r.headers.emplace(kContentTypeHeader, kJsonContentType); }),
         "unexpected header Content-Type"},
        {get(U, 90000), "the time limit is 90000 ms, not 60000 ms"},
        {get(A + "/Client/v2/Configuration"), "not 90000 ms"},
        {with(post(U, {{"notification_level", "muted"}}),
              [](TesselRequest& r) { r.headers.find(kContentLengthHeader)->second = "3"; }),
         "but the body has"},
        {post(U, {{"notification_level", "muted"}}, "not-a-uuid"), "is not a UUID"},
        {with(post(U, {{"notification_level", "muted"}}),
              [](TesselRequest& r) { r.headers.erase(kMutationIdHeader); }),
         "0 X-Zelkor-Mutation-Id headers"},
        {post(U, {{"notification_level", 1}}), "\"notification_level\" is not a string"},
        {post(U, {{"level", "muted"}}), "unexpected key \"level\""},
        {post(A + "/v1/Conversations/CH1/Participants", json::object()), "no \"identity\""},
        {with(remove(A + "/v1/Conversations/CH1"), [](TesselRequest& r) { r.body = "{}"; }), "carries a body"},
        {with(typing("CH1"), [](TesselRequest& r) { r.body = "ChannelSid=C H1"; }), "a form-encoded sid"},
        {with(typing("CH1"), [](TesselRequest& r) { r.headers.begin()->second = kJsonContentType; }),
         "not application/x-www-form-urlencoded"},
        {get(A + "/v1/Me/Conversations?PageSize=50"), "PageSize is not 100"},
        {get(A + "/v1/Users?PageSize=50"), "unexpected query parameter PageSize=50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // The handler only appends, so without this a text reported for an earlier row could
        // satisfy a later one.
        failures.clear();
        service->handle(c.request);
        // Only one failure has to match, as a spoiled request may break more than one rule.
        EXPECT_THAT(failures, ::testing::Contains(HasSubstr(c.failure)));
    }
    // Several rows carried "muted" with a bad header, length or id; none of them may have reached
    // the state.
    EXPECT_EQ(service->entry("CH1")->notificationLevel, "default");
}

// Four scripts queue on one route and each request to it takes the next; the fifth finds the queue
// empty and is served from the state.
TEST_F(MessagingServiceTest, ScriptedRepliesAnswerTheirRouteInOrder) {
    const std::string C = A + "/v1/Conversations/CH1";
    service->script(MessagingRouteId::Conversation, MessagingScripted::error(403, 50403, "Forbidden"));
    service->script(MessagingRouteId::Conversation, MessagingScripted::notJson());
    service->script(MessagingRouteId::Conversation, MessagingScripted::without("sync_objects").after(std::chrono::seconds(2)));
    service->script(MessagingRouteId::Conversation, MessagingScripted::fail({0, 3, "Timeout"}));
    EXPECT_EQ(reply(get(A + "/v1/Users/other")).at("identity"), "other");  // another route: served
    EXPECT_EQ(reply(get(C), 403), errorBody(403, 50403, "Forbidden"));
    // Read through handle(), since reply() would try to parse this body.
    EXPECT_EQ(service->handle(get(C)).reply.body, "not json {");
    const TesselAnswer without = service->handle(get(C));
    // The wait is handed back in the answer for the caller to apply; handle() itself does not
    // sleep.
    EXPECT_EQ(without.delay, std::chrono::seconds(2));
    EXPECT_FALSE(json::parse(without.reply.body).contains("sync_objects"));
    EXPECT_EQ(service->handle(get(C)).failure.code, 3);
    EXPECT_EQ(reply(get(C)).at("sid"), "CH1");
}

// Reads and edits of a conversation are separate routes although they share a URL, so the script
// names EditConversation.
TEST_F(MessagingServiceTest, AHeldRequestIsServedWhenReleased) {
    service->script(MessagingRouteId::EditConversation, MessagingScripted::heldUntilReleased());
    const TesselAnswer held = service->handle(post(A + "/v1/Conversations/CH1", {{"friendly_name", "Later"}}));
    ASSERT_EQ(held.kind, TesselAnswer::Kind::Never);
    ASSERT_TRUE(held.deferred);
    // Holding delays the change itself, not just the answer: the old name stands until the
    // release.
    EXPECT_EQ(service->conversation("CH1")->friendlyName, "General");
    optional<TesselAnswer> late;
    // Registered before the release, so that late is set by the time releaseHeld() returns.
    held.deferred->whenReady([&](const TesselAnswer& answer) { late = answer; });
    EXPECT_EQ(service->releaseHeld(), 1u);
    ASSERT_TRUE(late);
    EXPECT_EQ(json::parse(late->reply.body).at("friendly_name"), "Later");
    EXPECT_EQ(service->conversation("CH1")->friendlyName, "Later");
}

TEST_F(MessagingServiceTest, TheTransportDownFailsEveryRequest) {
    std::vector<bool> changes;
    service->setConnectionListener([&](bool up) { changes.push_back(up); });
    service->setTransportUp(false);
    EXPECT_EQ(service->handle(get(A + "/v1/Users/me")).kind, TesselAnswer::Kind::Fail);
    service->secondWriter().type("CH1");
    // Checked while the transport is still down: a typing notification made in that time does not
    // reach the sink.
    EXPECT_THAT(sent, ::testing::IsEmpty());
    service->setTransportUp(true);
    reply(get(A + "/v1/Users/me"));
    EXPECT_THAT(changes, ::testing::ElementsAre(false, true));
}

// Both edits are JSON pointers into the configuration and show in a single reply, so a later edit
// adds to the earlier one.
TEST_F(MessagingServiceTest, TheConfigurationLosesOrMistypesAKey) {
    service->dropConfigurationKey("/links/media_set_service");
    service->setConfigurationValue("/options/reachability_enabled", 1);
    const json config = reply(get(A + "/Client/v2/Configuration", 90000));
    EXPECT_FALSE(config.at("links").contains("media_set_service"));
    // A JSON boolean does not compare equal to the number 1, so a value left as true would fail
    // here.
    EXPECT_EQ(config.at("options").at("reachability_enabled"), 1);
}

TEST_F(MessagingServiceTest, TheSecondWriterChangesStateSyncObjectsAndPushes) {
    const std::string documentSid = service->syncSid("CH1.channel");
    const std::string mapSid = service->syncSid("me.conversations");
    auto other = service->secondWriter();
    other.rename("CH1", "Renamed");
    other.setAttributes("CH1", R"({"a":1})");
    other.setState("CH1", "closed");
    // Read once after all three writes, so it also shows that a later change keeps the earlier
    // ones.
    const json data = tessel->object(documentSid)->data;
    EXPECT_EQ(data.at("friendlyName"), "Renamed");
    EXPECT_EQ(data.at("attributes"), R"({"a":1})");
    EXPECT_EQ(data.at("state").at("current"), "closed");

    other.join("CH1", "third");
    EXPECT_EQ(reply(get(A + "/v1/Users?ConversationSid=CH1")).at("users").size(), 2u);  // only known users
    // The roster's items are keyed by participant sid.
    const optional<TesselObject> roster = tessel->object(service->syncSid("CH1.roster"));
    ASSERT_TRUE(roster);
    // Searched by the identity inside the data because the key is a participant sid; items without
    // an identity count as "" and do not match.
    EXPECT_EQ(std::count_if(roster->items.begin(), roster->items.end(),
                            [](const auto& item) { return item.second.data.value("identity", "") == "third"; }),
              1);

    other.type("CH1");
    // The rename, the attributes, the state and the join before it must have put nothing in this
    // sink.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, kTypingMessageType);
    // Compared as parsed JSON, so the order of keys in the payload does not matter; 5 is the
    // default typingTimeoutSeconds.
    EXPECT_EQ(json::parse(sent[0].payload), (json{{"channel_sid", "CH1"}, {"identity", "other"}, {"typing_timeout", 5}}));

    other.removeUser("CH1");
    EXPECT_EQ(tessel->object(mapSid)->items.count(std::string("CH1")), 0u);
    EXPECT_EQ(service->entry("CH1")->status, "not_participating");
    // Exactly one push so far also means that the earlier changes, including another user's join,
    // pushed nothing.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].type, kRemovedPush);
    other.join("CH1", "me");
    EXPECT_EQ(pushes.back().type, kAddedPush);

    other.deleteChannelDocument("CH1");
    // Asks the Tessel service directly, by the document's unique name, because the document is
    // opened there and not through a messaging route.
    const TesselAnswer open = tessel->handle(
        {"GET", "https://tessel.example.com/v3/Documents/CH1.channel",
         {{"Zelkor-Request-Id", "RQ0123456789abcdef0123456789abcdef"}, {"Content-Type", "application/json; charset=utf-8"}},
         "",
         std::nullopt});
    EXPECT_EQ(open.reply.status, 404);
    EXPECT_EQ(json::parse(open.reply.body).at("code"), kDocumentNotFoundCode);
}

TEST_F(MessagingServiceTest, PushRegistrationsCommitAsScripted) {
    EXPECT_EQ(service->commitRegistrations({kNewMessagePush}).code, 0);
    service->setRegistrationOutcome({500, 20000, "Registration failed"});
    EXPECT_EQ(service->commitRegistrations({kAddedPush}).message, "Registration failed");
    // The failed commit is recorded as well, so this counts attempts, not successes.
    EXPECT_EQ(service->committedRegistrations().size(), 2u);
}

TEST_F(MessagingServiceTest, AMessageEditChangesOnlyThatListItem) {
    // The list starts empty, so the two items added through the Tessel writer get the indexes 0
    // and 1. The edit finds its item by the "sid" in the data, which is why IM2 is answered with
    // index 1.
    const std::string messagesSid = service->syncSid(service->messagesName("CH1"));
    TesselService::Writer writer = tessel->secondWriter();
    writer.addItem(messagesSid, {{"sid", "IM1"}, {"text", "one"}, {"author", "other"}, {"attributes", "{}"}});
    writer.addItem(messagesSid, {{"sid", "IM2"}, {"text", "two"}, {"author", "other"}, {"attributes", "{}"}});
    const std::string M = A + "/v1/Conversations/CH1/Messages/";

    const json edited = reply(post(M + "IM2", {{"body", "second"}}));
    EXPECT_EQ(edited.at("index"), 1);
    EXPECT_EQ(edited.at("body"), "second");
    reply(post(M + "IM2", {{"attributes", R"({"a":1})"}}, "1f8fad5b-d9cb-469f-a165-70867728950e"));
    // A copy of the items, which keeps the references first and second valid after the object
    // returned here is gone.
    const auto items = tessel->object(messagesSid)->items;
    const json& first = items.at(int64_t{0}).data;
    const json& second = items.at(int64_t{1}).data;
    EXPECT_EQ(first.at("text"), "one");
    EXPECT_FALSE(first.contains("lastUpdatedBy"));
    // The REST "body" is stored as "text", and the later edit of the attributes alone has left it
    // in place.
    EXPECT_EQ(second.at("text"), "second");
    EXPECT_EQ(second.at("attributes"), R"({"a":1})");
    EXPECT_EQ(second.at("lastUpdatedBy"), "me");
    EXPECT_TRUE(second.at("dateUpdated").is_string());

    EXPECT_EQ(reply(post(M + "IM9", {{"body", "x"}}, "2f8fad5b-d9cb-469f-a165-70867728950e"), 404).at("code"),
              kNotFoundCode);
    EXPECT_EQ(reply(post(M + "IM1", json::object(), "3f8fad5b-d9cb-469f-a165-70867728950e"), 400).at("code"),
              kMalformedRequestCode);
    // An unknown message and an edit without content are answered with 404 and 400 but not
    // reported as failures, unlike the malformed requests above.
    EXPECT_TRUE(failures.empty());
}

// Through the persistent test transport: the request routed by host, a failed
// check a test failure, and the 202 path of a real command.
class MessagingOverPlexwireTest : public ::testing::Test {
protected:
    MessagingOverPlexwireTest() {
        fake->addService(messaging->host(), messaging);
        // The fields go by position: "me" as the only participant, and a count of 3 messages from
        // which the unread number below follows.
        messaging->addConversation({"CH1", "", "General", "{}", "private", "active", "me", {"me"}, 3, nullptr});
    }

    // Each member uses ones declared before it. The messaging service is built on the fake's own
    // Tessel service, so both hosts behind the transport share the same sync objects.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeTesselService> fake = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(fake->tesselService());
    std::shared_ptr<TestPlexwire> plexwire = TestPlexwire::attach(fake);
};

TEST_F(MessagingOverPlexwireTest, ARepeatedReportEndsWithTheFetchedResource) {
    // The report is applied but answered 202 with only a resource URL, so the command has to fetch
    // that URL to have a result.
    messaging->repeatNextMutations();
    ConsumptionReportCommand<UserConversationInfo> command(executor, ZUri(messaging->userConversationUrl("CH1")),
                                                           std::chrono::milliseconds(90000), int64_t(1));
    ResultWaiter<ZOperationResult<std::shared_ptr<UserConversationInfo>>> waiter(command.execute(plexwire));
    // Nothing moves unless the executor runs; passing the deadlines also releases tasks scheduled
    // for later. The bound turns an answer that never comes into a failed check instead of an
    // endless loop.
    for (int i = 0; i < 100 && !waiter.arrived(); ++i) {
        executor->runPending();
        executor->advancePastEveryDeadline();
    }
    ASSERT_TRUE(waiter.arrived()) << fake->sentCount() << " requests sent";
    const auto result = waiter.wait();
    ASSERT_TRUE(result->value) << result->message;
    EXPECT_EQ(result->value->sid, "CH1");
    // Three messages have the indexes 0 to 2; with 1 reported as the last read, only index 2 is
    // left, so one is unread.
    EXPECT_EQ(result->value->unreadMessagesCount, 1);
    // The single GET is the fetch of the resource, as the report itself is a POST.
    EXPECT_EQ(messaging->getCount(messaging->userConversationUrl("CH1")), 1u);
}

TEST_F(MessagingOverPlexwireTest, AMalformedRequestFailsTheTest) {
    auto request = std::make_shared<ZNHttpRequest>(ZUri(messaging->conversationUrl("CH1")), ZNHttpMethod::GET,
                                                   ZNHttpHeaders{}, std::chrono::milliseconds(1000), nullptr);
    // The macro wants exactly one non-fatal failure, raised on this thread while the statement
    // runs, so the check has to happen inside sendRequest() and not later on the executor.
    EXPECT_NONFATAL_FAILURE(plexwire->sendRequest(request), "the time limit is 1000 ms");
    // Outside the macro, so a failure raised by the remaining work would count as a real one.
    executor->runPending();
}

TEST_F(MessagingOverPlexwireTest, OnlyRegisteredTypesReachTheObservers) {
    struct Observer : plexwire::INotificationObserver {
        void onTargetedMessageReceived(const std::string& type, const std::shared_ptr<IZNPayload>&) override {
            types.push_back(type);
        }
        std::vector<std::string> types;
    };
    auto observer = std::make_shared<Observer>();
    plexwire->addObserver(observer);
    messaging->secondWriter().type("CH1");
    // Run before the check, so that an empty list means the notification was withheld and not
    // merely still queued.
    executor->runPending();
    EXPECT_THAT(observer->types, ::testing::IsEmpty());
    plexwire->addNotificationType(kTypingMessageType);
    messaging->secondWriter().type("CH1");
    executor->runPending();
    // Exactly one entry: the notification sent before the type was registered is dropped, not kept
    // and delivered later.
    EXPECT_THAT(observer->types, ::testing::ElementsAre(kTypingMessageType));
}

}  // namespace
}  // namespace qrx::testing
