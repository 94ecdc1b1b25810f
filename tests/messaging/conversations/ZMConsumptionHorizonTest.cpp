/*
 * Exercises a ZMConsumptionHorizon against a scripted transport and a manual clock, so that
 * sending, merging and answering can be checked step by step. Tests hand in reports through add(),
 * then let work happen with advance() or runPending(). What left the horizon is read back from the
 * transport by sentIndexes(), what callers were told from answers, and what went to the cache from
 * the requester. The fixture's members build on one another, and some tests drop the client or the
 * horizon midway to see who still gets an answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "tests/messaging/conversations/ChannelTest.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = ScriptedTransport::Reply;
using namespace std::chrono_literals;

// The count of 7 is what later shows as the last field of a successful answer and in
// "cache(CH1,7)".
const std::string kAnswer =
    R"({"conversation_sid":"CH1","sync_objects":{"conversation":"CH1.channel"},"unread_messages_count":7})";

class ZMConsumptionHorizonTest : public ::testing::Test {
protected:
    ZMConsumptionHorizonTest() { transport->setFallback(Reply::http(200, kAnswer)); }
    // The body of a destructor runs before the members are destroyed, so the executor stops while
    // the objects its tasks may use still exist.
    ~ZMConsumptionHorizonTest() override { executor->stop(); }

    // The last-read index of each report sent, as its body holds it.
    std::vector<std::string> sentIndexes() const {
        std::vector<std::string> indexes;
        for (const auto& sent : transport->sent()) {
            EXPECT_EQ(sent.url, kUserChannelUrl);
            // dump() keeps the JSON type visible: the number 10 gives 10 and a null gives null,
            // while a string would come out in quotes and fail the comparison. at() throws if the
            // body lacks the field.
            indexes.push_back(nlohmann::json::parse(sent.body).at("last_read_message_index").dump());
        }
        return indexes;
    }
    // Each caller is labelled with its index, so "2 403,50403,not a participant,none" reads as the
    // caller of index 2, then status, code, message and unread count.
    void add(int64_t index) { horizon->add(index, answers.count(std::to_string(index))); }
    void advance(std::chrono::milliseconds by) { executor->advance(by); }

    // Members are initialised in the order declared, and each later one takes earlier ones as
    // arguments, so this order must stay.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(executor);
    std::shared_ptr<RecordingClient> client =
        std::make_shared<RecordingClient>(executor, std::make_shared<ScriptedPlexwire>(transport));
    std::shared_ptr<RecordingRequester> requester = std::make_shared<RecordingRequester>();
    std::shared_ptr<ZMConsumptionHorizon> horizon = std::make_shared<ZMConsumptionHorizon>(
        client, ZUri(kUserChannelUrl), "CH1", std::make_shared<ZMResultsExecutor>(executor), requester);
    Answers answers;
};

// Report 10 leaves at 0 ms, 11 arrives at 300 ms and 12 at 600 ms. At 900 ms both still wait; at
// 1000 ms only 12 is sent, and its reply answers both callers. Reports that arrive during the
// period do not extend it.
TEST_F(ZMConsumptionHorizonTest, SendsTheFirstReportAtOnceAndMergesThoseOfTheQuietSecondIntoOne) {
    add(10);
    executor->runPending();
    EXPECT_THAT(sentIndexes(), ElementsAre("10"));
    EXPECT_THAT(answers.list, ElementsAre("10 200,200,,7"));
    EXPECT_EQ(horizon->currentState(), StateConsumptionStateQueue);

    advance(300ms);
    add(11);
    advance(300ms);
    add(12);
    advance(300ms);
    EXPECT_THAT(sentIndexes(), ElementsAre("10"));

    // The interval was never set: the quiet period is one second.
    advance(100ms);
    EXPECT_THAT(sentIndexes(), ElementsAre("10", "12"));
    EXPECT_THAT(answers.list, ElementsAre("10 200,200,,7", "11 200,200,,7", "12 200,200,,7"));

    // A quiet period with nothing pending leaves the horizon ready again.
    advance(1s);
    EXPECT_EQ(horizon->currentState(), StateConsumptionStateReady);
    advance(10s);
    add(13);
    executor->runPending();
    EXPECT_THAT(sentIndexes(), ElementsAre("10", "12", "13"));
}

// The first 12 goes out at once, -1 waits for the end of the period and is sent as null. Order of
// arrival decides, not size: in the next period 11 replaces the higher 12.
TEST_F(ZMConsumptionHorizonTest, TheLatestIndexOfAPeriodWinsAndNoneTravelsAsNull) {
    add(12);
    add(-1);
    advance(1s);
    // The report sent at one second opened another quiet period, so neither of these two leaves at
    // once.
    add(12);
    add(11);
    advance(1s);
    EXPECT_THAT(sentIndexes(), ElementsAre("12", "null", "11"));
}

// Five seconds stay in force after the calls with 0 and -3: at 4900 ms the second report still
// waits, at 5000 ms it goes.
TEST_F(ZMConsumptionHorizonTest, AnIntervalOfZeroOrBelowKeepsTheOneSet) {
    horizon->setInterval(5);
    horizon->setInterval(0);
    horizon->setInterval(-3);
    add(1);
    add(2);
    advance(4900ms);
    EXPECT_THAT(sentIndexes(), ElementsAre("1"));
    advance(100ms);
    EXPECT_THAT(sentIndexes(), ElementsAre("1", "2"));
}

TEST_F(ZMConsumptionHorizonTest, ASuccessPutsTheUnreadCountIntoTheRequestersCache) {
    add(3);
    executor->runPending();
    EXPECT_THAT(requester->calls.calls(), ElementsAre("cache(CH1,7)"));
    EXPECT_THAT(answers.list, ElementsAre("3 200,200,,7"));
}

TEST_F(ZMConsumptionHorizonTest, AFailureReachesEveryMergedCallerWithoutACount) {
    // Replies are used in the order scripted: the 200 answers report 1, the 403 answers the single
    // request that 2 and 3 were merged into.
    transport->script(Reply::http(200, kAnswer));
    transport->script(Reply::http(403, R"({"code":50403,"message":"not a participant","status":403})"));
    add(1);
    add(2);
    add(3);
    advance(1s);
    EXPECT_THAT(answers.list, ElementsAre("1 200,200,,7", "2 403,50403,not a participant,none",
                                          "3 403,50403,not a participant,none"));
    EXPECT_THAT(requester->calls.calls(), ElementsAre("cache(CH1,7)"));
}

// Report 1 was already handed over, so its reply still arrives, but only when the executor runs.
// That is why the 101 answers of 2 and 3 come before it in the list.
TEST_F(ZMConsumptionHorizonTest, StoppingAnswersTheUnsentReportAndWhatFollowsWithoutSendingThem) {
    add(1);
    add(2);
    horizon->deinitialize();
    EXPECT_EQ(horizon->currentState(), StateStopped);
    add(3);
    // Running past all deadlines shows that no timer left over from the quiet period sends 2 or 3
    // or changes the stopped state.
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_EQ(horizon->currentState(), StateStopped);
    EXPECT_THAT(sentIndexes(), ElementsAre("1"));
    EXPECT_THAT(answers.list, ElementsAre("2 101,101,,none", "3 101,101,,none", "1 200,200,,7"));
}

TEST_F(ZMConsumptionHorizonTest, AHorizonDroppedWithReportsPendingAndOnTheirWayAnswersEveryCaller) {
    add(1);
    add(2);
    horizon.reset();
    executor->runPending();
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    // The report already sent is answered from its reply, without the cache of the horizon gone.
    EXPECT_THAT(sentIndexes(), ElementsAre("1"));
    EXPECT_THAT(answers.list, ElementsAre("2 101,101,,none", "1 200,200,,7"));
    EXPECT_THAT(requester->calls.calls(), IsEmpty());
}

// Here the caller gets no answer at all, unlike a stopped horizon, which answers with 101.
TEST_F(ZMConsumptionHorizonTest, NothingIsSentOnceTheClientIsGone) {
    client.reset();
    add(1);
    EXPECT_TRUE(executor->advancePastEveryDeadline());
    EXPECT_THAT(sentIndexes(), IsEmpty());
    EXPECT_THAT(answers.list, IsEmpty());
}

}  // namespace
}  // namespace qrx::testing
