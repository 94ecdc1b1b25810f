/*
 * Checks a single participant: its defaults, its removal, its user lookups and the editing of its
 * attributes. A participant does little alone, so the fixture stores a conversation, a user
 * registry and a sid in it, and each test takes one of these away or watches what reaches it.
 * Requests end in a scripted transport, and answers wait in a manual executor, so a test scripts
 * the reply first, makes the call, runs the executor and then compares the answers as text.
 */
#include "messaging/messages/ZMMember.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/messages/ZMMembers.h"
#include "tests/messaging/conversations/ConversationFakes.h"
#include "tests/messaging/data/StubChannel.h"
#include "tests/messaging/messages/MemberFakes.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ScriptedTransport.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = ScriptedTransport::Reply;

constexpr char kParticipants[] = "https://messaging.example.com/v1/Conversations/CH1/Participants";

// A registry that records which identity was asked for what and answers nothing.
class AskedUsers final : public ZMUsersInternal {
public:
    // The callbacks are dropped here, so a lookup that reaches this registry shows up in asked and
    // never as an answer.
    void getChannelUserDescriptors(const std::string&, const std::string&, DescriptorPageCallback) override {}
    void getUserDescriptor(const std::string& identity, DescriptorCallback) override {
        asked.push_back("descriptor " + identity);
    }
    void getAndSubscribeUser(const std::string& identity, UserCallback) override { asked.push_back("user " + identity); }
    std::list<std::shared_ptr<IZMUser>> getSubscribedUsers() override { return {}; }
    std::shared_ptr<IZMUser> getMyUser() override { return nullptr; }
    void fetch(const std::string&, const std::string&, UserCallback) override {}
    void fetchAndKeep(const std::string&, const std::string&) override {}
    void deinitialize() override {}
    void forgetUser(const std::shared_ptr<IZMUser>&) override {}

    // In call order, as the kind of lookup and the identity.
    std::vector<std::string> asked;
};

class ZMMemberTest : public ::testing::Test {
protected:
    ZMMemberTest() {
        client->executor = executor;
        client->transport = plexwire;
    }
    // Runs what is still queued while the fixture's members exist, since they are destroyed after
    // this body.
    ~ZMMemberTest() override { executor->runPending(); }

    // Builds a participant that has all it needs to be edited or looked up. Pass an empty sid for
    // one the service has not named yet. The conversation has no collection until a test calls
    // setMembers on it.
    std::shared_ptr<ZMMember> make(const std::string& identity, const std::string& sid = "MB1") {
        auto member = std::make_shared<ZMMember>(client, results, ZUri(kParticipants), identity);
        member->storeSid(sid);
        member->storeChannel(channel);
        member->storeUsers(users);
        return member;
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<ScriptedPlexwire> plexwire = std::make_shared<ScriptedPlexwire>(transport);
    std::shared_ptr<MemberEventsClient> client = std::make_shared<MemberEventsClient>();
    std::shared_ptr<StubChannel> channel = std::make_shared<StubChannel>("CH1");
    std::shared_ptr<AskedUsers> users = std::make_shared<AskedUsers>();
    MemberAnswers answers;
};

TEST_F(ZMMemberTest, ANewParticipantHasEmptyObjectAttributesNoSidNoTypeAndNoIndex) {
    // Built directly and not by make(), so nothing has been stored in it.
    const ZMMember member(client, results, ZUri(kParticipants), "alice");
    EXPECT_EQ(member.getIdentity(), "alice");
    EXPECT_EQ(member.getAttributes(), "{}");
    EXPECT_EQ(member.getSid(), "");
    EXPECT_EQ(member.getType(), std::nullopt);
    // Any value but the default would do: a participant without an index must return false and
    // leave the argument as it was.
    int64_t index = 5;
    EXPECT_FALSE(member.getLastConsumedMessageIndex(index));
    EXPECT_EQ(index, 5);
    EXPECT_FALSE(member.getChannel());
    EXPECT_FALSE(member.getMembers());
}

TEST_F(ZMMemberTest, RemoveFailsWithoutItsConversationOrItsCollection) {
    auto orphan = make("alice");
    // An empty pointer takes away the conversation that make() stored.
    orphan->storeChannel({});
    orphan->remove(answers.result());
    // The conversation holds no collection.
    make("alice")->remove(answers.result());
    // Refusals also go through the results executor, so nothing is seen before this runs.
    executor->runPending();
    EXPECT_THAT(answers.seen, ElementsAre("102/102 Channel object is null", "102/102 Members object is null"));
    EXPECT_EQ(transport->sentCount(), 0u);
}

TEST_F(ZMMemberTest, RemoveGoesThroughTheConversationsCollection) {
    auto factory = std::make_shared<TestObjectsFactory>();
    // The collection is never initialised here, so a removal does not depend on a finished load.
    auto members = std::make_shared<ZMMembers>(factory, client, channel, ZUri(kParticipants), results, "x");
    channel->setMembers(members);
    transport->script(Reply::http(204));
    make("alice", "MB7")->remove(answers.result());
    executor->runPending();
    ASSERT_EQ(transport->sentCount(), 1u);
    // The sid, not the identity, names the participant in the address.
    EXPECT_EQ(transport->sent()[0].url, std::string(kParticipants) + "/MB7");
    EXPECT_THAT(answers.seen, ElementsAre("204/0"));
}

TEST_F(ZMMemberTest, UserLookupsAreForChatParticipantsWhileTheRegistryLives) {
    std::vector<std::string> seen;
    auto descriptor = [&](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUserDescriptor> found) {
        seen.push_back(MemberAnswers::text(*result) + (found ? " found" : ""));
    };
    auto user = [&](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUser> found) {
        seen.push_back(MemberAnswers::text(*result) + (found ? " found" : ""));
    };
    // The identity decides, not the type.
    auto nonChat = make("");
    // The type says chat but the identity is empty, and the lookups are still refused.
    nonChat->storeType("chat");
    nonChat->getUserDescriptor(descriptor);
    nonChat->getAndSubscribeUser(user);
    auto alice = make("alice");
    // These two reach the registry, which answers nothing, so they add no line to seen.
    alice->getUserDescriptor(descriptor);
    alice->getAndSubscribeUser(user);
    // Destroys the registry although alice was given it: the participant does not keep it alive,
    // and the next lookups are refused with 20500.
    users.reset();
    alice->getUserDescriptor(descriptor);
    alice->getAndSubscribeUser(user);
    executor->runPending();
    EXPECT_THAT(seen, ElementsAre("102/102 Getting user descriptor is only supported for members with type == \"chat\"",
                                  "102/102 Getting user is only supported for members with type == \"chat\"",
                                  "20500/20500 Cannot get user descriptor in current state",
                                  "20500/20500 Cannot get user in current state"));
}

TEST_F(ZMMemberTest, UserLookupsOfAChatParticipantGoToTheRegistry) {
    const auto asked = users;
    auto alice = make("alice");
    // Empty callbacks are enough, as the check is on what the registry was asked.
    alice->getUserDescriptor({});
    alice->getAndSubscribeUser({});
    EXPECT_THAT(asked->asked, ElementsAre("descriptor alice", "user alice"));
}

TEST_F(ZMMemberTest, SetAttributesPostsToTheParticipantAndAnswersByTheEditRule) {
    struct Case {
        const char* attributes;
        Reply reply;
        const char* body;
        const char* answer;
    };
    // The attributes travel as a string inside the JSON body, so their quotes are escaped, and an
    // empty string is sent as an empty object. Answers read as status, code and message: a body
    // with status 400 and code 50000 gives "400/50000 bad", while a 200 whose body does not parse
    // gives "0/1" with the parse error.
    const Case cases[] = {
        {"", Reply::http(200, "{}"), R"({"attributes":"{}"})", "200/200"},
        {R"({"a":1})", Reply::http(200, "{}"), R"({"attributes":"{\"a\":1}"})", "200/200"},
        // A repeat the service had already applied is a success.
        {R"({"a":1})", Reply::http(202, R"({"resource_url":"https://x"})"), R"({"attributes":"{\"a\":1}"})",
         "200/200"},
        // A failed record with a 2xx status never reads as a success.
        {"{}", Reply::http(200, "not json"), R"({"attributes":"{}"})", "0/1 Failed to parse JSON payload"},
        {"{}", Reply::http(400, R"({"status":400,"code":50000,"message":"bad"})"), R"({"attributes":"{}"})",
         "400/50000 bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + std::string(" ") + c.answer);
        MemberAnswers seen;
        transport->script(c.reply);
        // The transport is shared by the cases and its list keeps growing, so the count before the
        // call is also the index of this case's request.
        const size_t before = transport->sentCount();
        auto member = make("alice");
        member->setAttributes(c.attributes, seen.result());
        executor->runPending();
        ASSERT_EQ(transport->sentCount(), before + 1);
        const ScriptedTransport::Sent sent = transport->sent()[before];
        EXPECT_EQ(sent.url, std::string(kParticipants) + "/MB1");
        EXPECT_EQ(sent.body, c.body);
        EXPECT_THAT(seen.seen, ElementsAre(c.answer));
        // The value arrives through the map.
        EXPECT_EQ(member->getAttributes(), "{}");
    }
}

TEST_F(ZMMemberTest, SetAttributesWithoutASidOrAClientSendsNothing) {
    // Two edits are tried and one answer is expected, so one of them ends without telling its
    // caller.
    make("alice", "")->setAttributes("{}", answers.result());
    auto orphan = std::make_shared<ZMMember>(std::weak_ptr<ZMClientInternal>(), results, ZUri(kParticipants), "bob");
    orphan->storeSid("MB2");
    orphan->setAttributes("{}", answers.result());
    executor->runPending();
    EXPECT_EQ(transport->sentCount(), 0u);
    EXPECT_THAT(answers.seen, ElementsAre("102/102"));
}

TEST_F(ZMMemberTest, AnEditAnsweredAfterTheParticipantWentIsNotTold) {
    // Leaves the request open, so the test can choose when it is answered.
    transport->script(Reply::never());
    // The participant is a temporary and is gone at the end of this statement, with its request
    // still open.
    make("alice")->setAttributes("{}", answers.result());
    ASSERT_EQ(transport->sentCount(), 1u);
    transport->complete(0, Reply::http(200, "{}"));
    executor->runPending();
    // The reply was a good one, yet the callback is not called, because the participant it belongs
    // to no longer exists.
    EXPECT_THAT(answers.seen, IsEmpty());
}

TEST_F(ZMMemberTest, AttributesReachTheLogOnlyAsSizes) {
    LogCapture capture;
    ScopedLogger logger{0};
    // The attributes are 12 characters long, which is the size the log line must give in their
    // place.
    make("alice")->setAttributes(R"({"hidden":1})", {});
    capture.sync();
    EXPECT_TRUE(capture.contains("[alice] member: [api] set attributes 12 bytes"));
    EXPECT_FALSE(capture.contains("hidden"));
}

}  // namespace
}  // namespace qrx::testing
