/*
 * Exercises a conversation message in five parts: stored fields, handlers waiting for it to be
 * initialised, the lookup of its author, the paged reading of delivery receipts, and edits. The
 * fakes for the channel's members, the requester and the transport record what they were asked, so
 * requests are compared as well as answers. Handlers and receipt answers are posted to a manual
 * executor, and a test that has not run it yet can show that nothing was delivered on the caller's
 * stack. The receipt and edit fixtures add the sid, channel or transport their group needs.
 */
#include "messaging/messages/ZMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMAggregatedDelivery.h"
#include "messaging/data/ZMAggregatedDelivery.h"
#include "messaging/data/ZMDeliveryReceipt.h"
#include "messaging/data/ZMMedia.h"
#include "messaging/data/ZMResult.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "tests/messaging/messages/MessageFakes.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ScriptedPlexwire.h"
#include "tests/support/ScriptedTransport.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The address of the whole list; an edit adds the message's sid to it, as in ".../Messages/IM1".
constexpr char kMessagesUrl[] = "https://messaging.example.com/v1/Conversations/CH7/Messages";

class ZMessageTest : public ::testing::Test {
protected:
    // Built from the fixture's current members. An index of -1 makes a message whose index is not
    // known.
    std::shared_ptr<ZMessage> makeMessage(int64_t index = 4) {
        return std::make_shared<ZMessage>(client, requester, results, ZUri(kMessagesUrl), index);
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<UserEventsClient> client = std::make_shared<UserEventsClient>();
    std::shared_ptr<ReceiptsRequester> requester = std::make_shared<ReceiptsRequester>();
    // Must stay last, because makeMessage() reads the members above and they have to be built by
    // then.
    std::shared_ptr<ZMessage> message = makeMessage();
};

// Fields.

TEST_F(ZMessageTest, AFreshMessageHasEmptyFieldsAndAnUnknownIndexIsNotGiven) {
    // Attributes start as an empty JSON object, unlike the texts below, which start empty.
    EXPECT_EQ(message->getAttributes(), "{}");
    for (const std::string& text :
         {message->getAuthor(), message->getBody(), message->getSid(), message->getDateCreated(),
          message->getDateUpdated(), message->getLastUpdatedBy(), message->getMediaSid(),
          message->getMediaContentType(), message->getMediaFileName(), message->getMemberSid()}) {
        EXPECT_EQ(text, "");
    }
    // These two are optional: not set is a different state from an empty text.
    EXPECT_FALSE(message->getSubject());
    EXPECT_FALSE(message->getContentSid());
    EXPECT_EQ(message->getType(), 0);
    EXPECT_EQ(message->getMediaSize(), 0);
    EXPECT_FALSE(message->getAggregatedDelivery());
    EXPECT_FALSE(message->getChannel());
    EXPECT_FALSE(message->getMessages());
    EXPECT_THAT(message->getMediaByCategories({"media"}), IsEmpty());

    // 42 is not the index of either message, so it shows whether the getter wrote to its argument:
    // it becomes 4 for the known index and stays 42 for the unknown one.
    int64_t index = 42;
    EXPECT_TRUE(message->getMessageIndex(index));
    EXPECT_EQ(index, 4);
    auto unknown = makeMessage(-1);
    index = 42;
    EXPECT_FALSE(unknown->getMessageIndex(index));
    EXPECT_EQ(index, 42);
    // The raw getter hands out -1 itself, so its callers have to know that value.
    EXPECT_EQ(unknown->getRawIndex(), -1);
}

TEST_F(ZMessageTest, EachStoreReachesItsOwnGetter) {
    // The values all differ, so a store that reached a neighbouring field would show up in two
    // getters.
    message->storeBody("body");
    message->storeContentSid(std::string("HX1"));
    message->storeSubject(std::string("subject"));
    message->storeAuthor("alice");
    message->storeAttributes(R"({"a":1})");
    message->storeDateCreated("2026-01-01T00:00:00Z");
    message->storeSid("IM1");
    message->storeDateUpdated("2026-01-02T00:00:00Z");
    message->storeLastUpdatedBy("bob");
    message->storeMediaSid("ME1");
    message->storeMediaSize(1024);
    message->storeMediaContentType("image/png");
    message->storeMediaFileName("a.png");
    message->storeMemberSid("MB1");
    EXPECT_EQ(message->getBody(), "body");
    EXPECT_EQ(message->getContentSid(), optional<std::string>("HX1"));
    EXPECT_EQ(message->getSubject(), optional<std::string>("subject"));
    EXPECT_EQ(message->getAuthor(), "alice");
    EXPECT_EQ(message->getAttributes(), R"({"a":1})");
    EXPECT_EQ(message->getDateCreated(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(message->getSid(), "IM1");
    EXPECT_EQ(message->getDateUpdated(), "2026-01-02T00:00:00Z");
    EXPECT_EQ(message->getLastUpdatedBy(), "bob");
    EXPECT_EQ(message->getMediaSid(), "ME1");
    EXPECT_EQ(message->getMediaSize(), 1024);
    EXPECT_EQ(message->getMediaContentType(), "image/png");
    EXPECT_EQ(message->getMediaFileName(), "a.png");
    EXPECT_EQ(message->getMemberSid(), "MB1");

    // Storing no value must take the earlier one away again, not leave it in place.
    message->storeSubject(std::nullopt);
    message->storeContentSid(std::nullopt);
    EXPECT_FALSE(message->getSubject());
    EXPECT_FALSE(message->getContentSid());

    auto channel = std::make_shared<MessageChannel>("CH7");
    message->storeChannel(channel);
    EXPECT_EQ(message->getChannel(), channel);
    // The message does not keep its channel alive: when the test lets go, the getter returns null.
    channel.reset();
    EXPECT_FALSE(message->getChannel());
}

TEST_F(ZMessageTest, OnlyTheExactWordMediaMakesAMediaMessage) {
    const std::pair<const char*, int32_t> cases[] = {{"media", 1}, {"Media", 0}, {"", 0}, {"text", 0}, {"media ", 0}};
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type);
        // Each case starts from a media message, so an unknown word has to set the type back to 0
        // and cannot pass by leaving it untouched. The comparison is exact in case and length:
        // "Media" and "media " with a trailing space both give 0.
        message->storeType("media");
        message->storeType(type);
        EXPECT_EQ(message->getType(), expected);
    }
}

TEST_F(ZMessageTest, MediaByCategoriesKeepsTheMessagesOrder) {
    // Builds a medium from JSON text: media("ME1", "media") parses
    // {"sid":"ME1","category":"media"}.
    auto media = [](const char* sid, const char* category) -> std::shared_ptr<IZMMedia> {
        return std::make_shared<ZMMedia>(std::make_shared<ZMJson>(
            std::string(R"({"sid":")") + sid + R"(","category":")" + category + R"("})"));
    };
    message->storeMedias({media("ME1", "media"), media("ME2", "body"), media("ME3", "media"),
                          media("ME4", "history")});
    auto sids = [](const IZMessage::Medias& medias) {
        std::vector<std::string> out;
        for (const auto& found : medias) out.push_back(found->getSid());
        return out;
    };
    // History is asked for first, yet ME4 comes last: the stored list is walked in order and the
    // categories act as a filter, which drops ME2.
    EXPECT_THAT(sids(message->getMediaByCategories({"history", "media"})), ElementsAre("ME1", "ME3", "ME4"));
    EXPECT_THAT(sids(message->getMediaByCategories({"Media"})), IsEmpty());
    // An empty list of categories matches nothing; it does not mean all.
    EXPECT_THAT(sids(message->getMediaByCategories({})), IsEmpty());
    // A store replaces the whole list, so an empty one clears it.
    message->storeMedias({});
    EXPECT_THAT(sids(message->getMediaByCategories({"media"})), IsEmpty());
}

TEST_F(ZMessageTest, DeliveryUpdatesReachOnlyAStoredSummary) {
    // Counts the runs of the function, which tells an update that was skipped from one that ran
    // without effect.
    int updates = 0;
    auto readAll = [&](ZMAggregatedDeliveryInternal& delivery) {
        ++updates;
        delivery.setRead("all");
    };
    // No summary is stored yet, so the function must not be called; there is nothing to hand it.
    message->updateAggregatedDelivery(readAll);
    EXPECT_EQ(updates, 0);

    message->storeAggregatedDelivery(std::make_shared<ZMAggregatedDelivery>(std::make_shared<ZMJson>(R"({"total":2})")));
    message->updateAggregatedDelivery(readAll);
    EXPECT_EQ(updates, 1);
    auto delivery = message->getAggregatedDelivery();
    ASSERT_TRUE(delivery);
    // The update changed the read amount in place and left the total from the JSON alone.
    EXPECT_EQ(delivery->getTotal(), 2);
    EXPECT_EQ(delivery->getRead(), ZMDeliveryAmountAll);

    // Storing null removes the summary, after which updates are skipped again and the count stays
    // at 1.
    message->storeAggregatedDelivery(nullptr);
    EXPECT_FALSE(message->getAggregatedDelivery());
    message->updateAggregatedDelivery(readAll);
    EXPECT_EQ(updates, 1);
}

// Java threads read while list events store: run under ThreadSanitizer, this
// shows that every field is guarded.
TEST_F(ZMessageTest, StoresAndReadsFromSeveralThreadsDoNotRace) {
    constexpr int kRounds = 200;
    // Two writers and two readers, all released together.
    Latch start(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            for (int i = 0; i < kRounds; ++i) {
                // Writer 0 stores 0 to 199 and writer 1 stores 200 to 399, so a reader must find a
                // number below 400.
                const std::string text = std::to_string(t * kRounds + i);
                message->storeBody(text);
                message->storeSubject(text);
                message->storeMedias({std::make_shared<ZMMedia>(std::make_shared<ZMJson>(R"({"category":"media"})"))});
                message->storeAggregatedDelivery(
                    std::make_shared<ZMAggregatedDelivery>(std::make_shared<ZMJson>(R"({"total":1})")));
                message->updateAggregatedDelivery([](ZMAggregatedDeliveryInternal& delivery) { delivery.setRead("all"); });
            }
        });
        threads.emplace_back([&] {
            start.arriveAndWait();
            for (int i = 0; i < kRounds; ++i) {
                const std::string body = message->getBody();
                // A reader may come before the first store and then sees an empty body. A
                // half-written text would be likely to fail the conversion or the bound.
                EXPECT_TRUE(body.empty() || std::stoi(body) < 2 * kRounds) << body;
                const optional<std::string> subject = message->getSubject();
                EXPECT_TRUE(!subject || std::stoi(*subject) < 2 * kRounds);
                // Each store replaces the list with one medium, so a reader sees none or one,
                // never a list that has grown.
                EXPECT_LE(message->getMediaByCategories({"media"}).size(), 1u);
                if (auto delivery = message->getAggregatedDelivery()) {
                    EXPECT_LE(delivery->getRead(), ZMDeliveryAmountAll);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(message->getMediaByCategories({"media"}).size(), 1u);
}

// Handlers.

// Each answer as "name status/code", checking that it names this message.
struct HandlerAnswers {
    // The message each handler must be given; null when the handlers are to be abandoned. It also
    // keeps that message alive while this object exists.
    std::shared_ptr<IZMessage> expected;
    std::vector<std::string> seen;

    // The result's message follows the code directly, so tests that pass " gone" bring their own
    // space and read "first 500/7 gone".
    ZMessageInternal::Handler handler(const std::string& name) {
        return [this, name](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMessage> message) {
            EXPECT_EQ(message, expected) << name;
            seen.push_back(name + " " + std::to_string(result->getStatus()) + "/" +
                           std::to_string(result->getCode()) + result->getMessage());
        };
    }
};

TEST_F(ZMessageTest, AHandlerWaitsForInitializeAndOneGivenLaterIsAnsweredAtOnceAlwaysThroughTheExecutor) {
    HandlerAnswers answers{message, {}};
    message->executeWhenInitialized(answers.handler("early"));
    // Running the executor first shows that the handler is held back by the message and not merely
    // posted.
    executor->runPending();
    EXPECT_THAT(answers.seen, IsEmpty());

    message->initialize();
    // Initialising just posts the handlers; they run with the executor, not inside this call.
    EXPECT_THAT(answers.seen, IsEmpty());
    executor->runPending();
    EXPECT_THAT(answers.seen, ElementsAre("early 200/200"));

    message->executeWhenInitialized(answers.handler("late"));
    // Even when the message is ready, the handler is not called on the caller's stack, so callers
    // see the same order of events in both states.
    EXPECT_THAT(answers.seen, ElementsAre("early 200/200"));
    executor->runPending();
    EXPECT_THAT(answers.seen, ElementsAre("early 200/200", "late 200/200"));

    // Initialised once: nothing runs again.
    message->initialize();
    executor->runPending();
    EXPECT_EQ(answers.seen.size(), 2u);
}

TEST_F(ZMessageTest, QueuedHandlersRunInOrderAndAnEmptyOneIsDropped) {
    ScopedLogger logger(0);
    LogCapture capture;
    // Made again now that the log is captured, so that its creation line is in it; 9 tells it from
    // the fixture's message with index 4.
    message = makeMessage(9);
    HandlerAnswers answers{message, {}};
    message->executeWhenInitialized(answers.handler("first"));
    // An empty handler is dropped before it is queued, so it is neither logged nor counted: four
    // calls give three queued handlers.
    message->executeWhenInitialized({});
    message->executeWhenInitialized(answers.handler("second"));
    message->executeWhenInitialized(answers.handler("third"));
    message->initialize();
    executor->runPending();
    EXPECT_THAT(answers.seen, ElementsAre("first 200/200", "second 200/200", "third 200/200"));
    capture.sync();
    const auto texts = capture.texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) { return text.find("message: queuing handler") != std::string::npos; }),
              3);
    EXPECT_TRUE(capture.contains("message: executing queued handlers: 3"));
    EXPECT_TRUE(capture.contains("message: create with index 9"));
}

TEST_F(ZMessageTest, AbandoningAnswersTheWaitingHandlersWithTheErrorOnceAndLeavesLaterOnesToInitialize) {
    // Abandoned handlers get the error and no message, hence the null.
    HandlerAnswers waiting{nullptr, {}};
    message->executeWhenInitialized(waiting.handler("first"));
    message->executeWhenInitialized(waiting.handler("second"));
    message->abandonWaitingHandlers(ZErrorInfo(500, 7, " gone"));
    // An abandoned handler is posted as well and waits for the executor.
    EXPECT_THAT(waiting.seen, IsEmpty());
    executor->runPending();
    EXPECT_THAT(waiting.seen, ElementsAre("first 500/7 gone", "second 500/7 gone"));

    // Abandoning empties the queue but does not close it: a handler given afterwards waits for
    // initialize() as usual.
    HandlerAnswers later{message, {}};
    message->executeWhenInitialized(later.handler("later"));
    message->initialize();
    // The handler has already left the queue for the executor, though it has not run yet, so this
    // finds nothing to abandon and the success stands.
    message->abandonWaitingHandlers(ZErrorInfo(500, 7, " gone"));
    executor->runPending();
    EXPECT_THAT(later.seen, ElementsAre("later 200/200"));
    // The first two were not answered a second time.
    EXPECT_EQ(waiting.seen.size(), 2u);
}

TEST_F(ZMessageTest, ADestroyedMessageDropsItsQueuedHandlers) {
    bool called = false;
    message->executeWhenInitialized([&](std::shared_ptr<IZMResult>, std::shared_ptr<IZMessage>) { called = true; });
    // The fixture holds the only reference, so this destroys the message with its handler still
    // queued. The handler is let go without a call, not even one with an error.
    message.reset();
    executor->runPending();
    EXPECT_FALSE(called);
}

TEST_F(ZMessageTest, InitializeRacingHandlersFromEightThreadsRunsEachExactlyOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    // One counter for each of the 400 handlers. The id is t * 50 + i, so handler 10 of thread 2
    // counts in slot 110.
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);
    Latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            for (int i = 0; i < kPerThread; ++i) {
                const int id = t * kPerThread + i;
                message->executeWhenInitialized(
                    [&runs, id](std::shared_ptr<IZMResult>, std::shared_ptr<IZMessage>) { ++runs[id]; });
                // Each thread initialises after queuing 26 of its own handlers, so handlers arrive
                // before, during and after the change. The first call takes effect and the other
                // seven must do nothing.
                if (i == kPerThread / 2) message->initialize();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    executor->runPending();
    // A 0 would mean a handler lost between the queue and the change of state, a 2 one that was
    // run from the queue and directly as well.
    for (int id = 0; id < kThreads * kPerThread; ++id) EXPECT_EQ(runs[id].load(), 1) << id;
}

// The author.

TEST_F(ZMessageTest, GetMemberAsksBySidThenByAuthorAndLogsWhyItFoundNone) {
    // None is a message that was given no channel, Gone one whose channel was destroyed
    // afterwards; both must look the same to the caller.
    enum class Channel { None, Gone, NoMembers, WithMembers };
    struct Case {
        Channel channel;
        const char* memberSid;
        const char* author;
        const char* found;  // identity, "" for none
        // The lookups expected, in order; empty when the search must end before the members are
        // asked.
        std::vector<std::string> asked;
        // The log line giving the reason, or null where a member is found and none is checked.
        const char* line;
    };
    // The sid goes first and wins: MB2 with author alice finds bob, and alice is not asked for.
    // MB9 is unknown, so the search falls back to the author. An empty sid or author is skipped
    // without a lookup, and with both empty the members are not asked at all.
    const Case cases[] = {
        {Channel::None, "MB1", "alice", "", {}, "message: [api] get member: no channel"},
        {Channel::Gone, "MB1", "alice", "", {}, "message: [api] get member: no channel"},
        {Channel::NoMembers, "MB1", "alice", "", {}, "message: [api] get member: no members"},
        {Channel::WithMembers, "", "", "", {}, "message: [api] get member: not found"},
        {Channel::WithMembers, "MB2", "alice", "bob", {"sid(MB2)"}, nullptr},
        {Channel::WithMembers, "MB9", "alice", "alice", {"sid(MB9)", "identity(alice)"}, nullptr},
        {Channel::WithMembers, "", "bob", "bob", {"identity(bob)"}, nullptr},
        {Channel::WithMembers, "MB9", "", "", {"sid(MB9)"}, "message: [api] get member: not found"},
        {Channel::WithMembers, "MB9", "zed", "", {"sid(MB9)", "identity(zed)"}, "message: [api] get member: not found"},
    };
    ScopedLogger logger(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.memberSid) + "/" + c.author + "/" + std::to_string(static_cast<int>(c.channel)));
        // A new capture for each case, so a line logged by an earlier one cannot satisfy this one.
        LogCapture capture;
        auto lookups = std::make_shared<LookupMembers>();
        lookups->hold("MB1", "alice");
        lookups->hold("MB2", "bob");
        std::shared_ptr<IZMChannel> channel;
        if (c.channel != Channel::None) {
            channel = std::make_shared<MessageChannel>("CH7", c.channel == Channel::NoMembers ? nullptr : lookups);
        }
        auto subject = makeMessage();
        subject->storeMemberSid(c.memberSid);
        subject->storeAuthor(c.author);
        subject->storeChannel(channel);
        // Drops the last strong reference after the store, so the message is left with a channel
        // it can no longer reach.
        if (c.channel == Channel::Gone) channel.reset();

        const auto member = subject->getMember();
        EXPECT_EQ(member ? member->getIdentity() : std::string(), c.found);
        EXPECT_EQ(lookups->calls.calls(), c.asked);
        capture.sync();
        // This line is logged in every case, also when there is no channel to search.
        EXPECT_TRUE(capture.contains(std::string("message: [api] get member: sid = ") + c.memberSid +
                                     "; author = " + c.author));
        if (c.line) {
            EXPECT_TRUE(capture.contains(c.line));
        }
    }
}

// Delivery receipts.

std::shared_ptr<IZMDeliveryReceipt> receipt(const std::string& sid) {
    return std::make_shared<ZMDeliveryReceipt>(std::make_shared<ZMJson>(R"({"sid":")" + sid + R"("})"));
}

std::shared_ptr<IZMResult> pageResult(int32_t status, int32_t code = 0, std::string text = {}) {
    return std::make_shared<ZMResult>(status, code, std::move(text));
}

class ZMessageReceiptsTest : public ZMessageTest {
protected:
    // A receipts request names both the conversation and the message, so both must be stored
    // before one is made.
    ZMessageReceiptsTest() {
        message->storeSid("IM1");
        message->storeChannel(channel);
    }

    // Status, code and message run together, then the sids follow the colon: "201/0last: DY1 DY2".
    // An answer with no receipts ends at the colon.
    IZMessage::ReceiptsCallback answered() {
        return [this](std::shared_ptr<IZMResult> result, IZMessage::Receipts receipts) {
            std::string text = std::to_string(result->getStatus()) + "/" + std::to_string(result->getCode()) +
                               result->getMessage() + ":";
            for (const auto& one : receipts) text += " " + one->getSid();
            seen.push_back(text);
        };
    }

    // The fixture has to own the channel, as the message does not keep it alive.
    std::shared_ptr<MessageChannel> channel = std::make_shared<MessageChannel>("CH7");
    std::vector<std::string> seen;
};

TEST_F(ZMessageReceiptsTest, PagesAreReadOneAfterTheOtherAndAnsweredOnceInPageOrder) {
    message->getDeliveryReceipts(answered());
    // A call is recorded as page token, conversation and message; the first page has an empty
    // token.
    EXPECT_THAT(requester->calls.calls(), ElementsAre("|CH7|IM1"));
    // "t1" is the token for the next page and must come back unchanged in the next request.
    ASSERT_TRUE(requester->answer(pageResult(200), "t1", {receipt("DY1"), receipt("DY2")}));
    EXPECT_THAT(requester->calls.calls(), ElementsAre("|CH7|IM1", "t1|CH7|IM1"));
    // The next page is asked for only after the last was answered, so one request waits at a time.
    EXPECT_EQ(requester->waiting(), 1u);
    ASSERT_TRUE(requester->answer(pageResult(200), "t2", {receipt("DY3")}));
    EXPECT_THAT(requester->calls.calls(), ElementsAre("|CH7|IM1", "t1|CH7|IM1", "t2|CH7|IM1"));
    // The held message is not what keeps the loop going.
    message.reset();
    // An empty token ends the loop. The answer carries the result of this last page, 201 and its
    // text, with the receipts of all three pages.
    ASSERT_TRUE(requester->answer(pageResult(201, 0, "last"), "", {receipt("DY4")}));
    // The collected answer is posted like the others and does not arrive on the requester's stack.
    EXPECT_THAT(seen, IsEmpty());
    executor->runPending();
    EXPECT_THAT(seen, ElementsAre("201/0last: DY1 DY2 DY3 DY4"));
    EXPECT_EQ(requester->waiting(), 0u);
    EXPECT_EQ(requester->calls.calls().size(), 3u);
}

TEST_F(ZMessageReceiptsTest, AFailedPageOrAMissingConversationEndsTheLoopWithAnEmptyList) {
    struct Case {
        const char* name;
        bool storeChannel;
        bool dropChannelAfterFirstPage;
        std::shared_ptr<IZMResult> second;  // the second page's result, when one is asked
        size_t requests;
        const char* answer;
    };
    // A failed second page passes on its own 404/20404, and DY1 from the first page is thrown
    // away. Without a conversation the message answers 20500/20500 itself: at once with no request
    // made, or after one request when the channel goes before the second.
    const Case cases[] = {
        {"failed second page", true, false, pageResult(404, 20404, "gone"), 2, "404/20404gone:"},
        {"no conversation", false, false, nullptr, 0, "20500/20500:"},
        {"conversation gone between pages", true, true, nullptr, 1, "20500/20500:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // A requester of its own lets each case count its requests from zero.
        auto pages = std::make_shared<ReceiptsRequester>();
        auto subject = std::make_shared<ZMessage>(client, pages, results, ZUri(kMessagesUrl), 4);
        subject->storeSid("IM1");
        auto owner = std::make_shared<MessageChannel>("CH7");
        if (c.storeChannel) subject->storeChannel(owner);
        subject->getDeliveryReceipts(answered());
        if (c.requests > 0) {
            // The channel goes while the first page is still under way. That page is accepted, but
            // the loop then finds no conversation to ask for "t1".
            if (c.dropChannelAfterFirstPage) owner.reset();
            ASSERT_TRUE(pages->answer(pageResult(200), "t1", {receipt("DY1")}));
        }
        if (c.second) {
            ASSERT_TRUE(pages->answer(c.second, "t2", {receipt("DY2")}));
        }
        executor->runPending();
        EXPECT_THAT(seen, ElementsAre(c.answer));
        EXPECT_EQ(pages->calls.calls().size(), c.requests);
        // No request may be left behind once the answer has been given.
        EXPECT_EQ(pages->waiting(), 0u);
    }
}

// Editing, over a scripted transport.

class ZMessageEditTest : public ZMessageTest {
protected:
    // The message exists before the client gets its transport, so it has to look the transport up
    // when it edits. The sid becomes the last part of the address.
    ZMessageEditTest() {
        client->executor = executor;
        client->transport = plexwire;
        message->storeSid("IM1");
    }

    ZMResultCallback edited() {
        return [this](std::shared_ptr<IZMResult> result) {
            seen.push_back(std::to_string(result->getStatus()) + "/" + std::to_string(result->getCode()) +
                           result->getMessage());
        };
    }

    // The member below is built on this transport, so it has to come first.
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(executor);
    std::shared_ptr<ScriptedPlexwire> plexwire = std::make_shared<ScriptedPlexwire>(transport);
    std::vector<std::string> seen;
};

TEST_F(ZMessageEditTest, AnEditPostsOnlyItsOwnKeyWithAMutationIdToTheMessagesUrl) {
    ScopedLogger logger(0);
    LogCapture capture;
    struct Case {
        bool body;
        const char* text;
        const char* sent;
    };
    // An empty body is sent as it is, but empty attributes become "{}". Attributes are a JSON text
    // carried inside a string, which is why their quotes are escaped.
    const Case cases[] = {
        {true, "", R"({"body":""})"},
        {true, "hi", R"({"body":"hi"})"},
        {false, "", R"({"attributes":"{}"})"},
        {false, R"({"a":1})", R"({"attributes":"{\"a\":1}"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        seen.clear();
        // The reply has to be in place before the edit is sent.
        transport->script(ScriptedTransport::Reply::http(200, R"({"sid":"IM1","index":4})"));
        if (c.body) {
            message->setBody(c.text, edited());
        } else {
            message->setAttributes(c.text, edited());
        }
        executor->runPending();
        const auto sent = transport->sent().back();
        EXPECT_EQ(sent.method, 0);
        EXPECT_EQ(sent.url, std::string(kMessagesUrl) + "/IM1");
        // Comparing the whole body shows that a body edit does not send attributes along, nor the
        // other way round.
        EXPECT_EQ(sent.body, c.sent);
        EXPECT_EQ(sent.headers.count("X-Zelkor-Mutation-Id"), 1u);
        EXPECT_THAT(seen, ElementsAre("200/200"));
    }
    // One request for each case, so no edit was sent twice.
    EXPECT_EQ(transport->sentCount(), 4u);
    capture.sync();
    EXPECT_TRUE(capture.contains("[Edit Message] sendCommand"));
    EXPECT_TRUE(capture.contains("message: [api] set body"));
    EXPECT_TRUE(capture.contains("message: [api] set attributes"));
}

TEST_F(ZMessageEditTest, TheAnswerFollowsTheEditSuccessRule) {
    struct Case {
        const char* name;
        ScriptedTransport::Reply reply;
        const char* answer;
    };
    // The unreadable reply came with HTTP 200 and still ends as 0/1, because its text could not be
    // parsed; code 1 does not count as success by itself, as the repeat with status 202 does. The
    // refusal takes status, code and message from the reply's JSON.
    const Case cases[] = {
        {"ok", ScriptedTransport::Reply::http(200, R"({"index":4})"), "200/200"},
        // A repeat the service had applied already.
        {"repeat", ScriptedTransport::Reply::http(202, R"({"resource_url":"https://x/IM1"})"), "200/200"},
        // A failing code is no success, whatever the status.
        {"unreadable", ScriptedTransport::Reply::http(200, "not json {"), "0/1Failed to parse JSON payload"},
        {"refused", ScriptedTransport::Reply::http(403, R"({"status":403,"code":50400,"message":"not allowed"})"),
         "403/50400not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        transport->script(c.reply);
        message->setBody("hi", edited());
        executor->runPending();
        EXPECT_THAT(seen, ElementsAre(c.answer));
    }
}

TEST_F(ZMessageEditTest, AGoneClientSendsNothingAndAGoneMessageHearsNothing) {
    // Keeps the request open, so the message can be destroyed before its answer comes.
    transport->script(ScriptedTransport::Reply::never());
    message->setAttributes("{}", edited());
    executor->runPending();
    // Without a request already under way, the silence checked below would prove nothing.
    ASSERT_EQ(transport->sentCount(), 1u);
    message.reset();
    // Completes the first request, index 0, by hand. The answer is a success, yet the callback
    // belongs to a message that is gone and is not called.
    ASSERT_TRUE(transport->complete(0, ScriptedTransport::Reply::http(200, R"({"index":4})")));
    executor->runPending();
    EXPECT_THAT(seen, IsEmpty());

    auto other = makeMessage();
    // Without a client there is no transport to reach, so nothing is sent. The callback is not
    // told either, so a caller cannot count on an answer to every edit.
    client.reset();
    other->setBody("hi", edited());
    executor->runPending();
    EXPECT_EQ(transport->sentCount(), 1u);
    EXPECT_THAT(seen, IsEmpty());
}

}  // namespace
}  // namespace qrx::testing
