/*
 * Drives ZMTypingIndicator in both directions on an executor whose queue and clock the tests move
 * by hand. Outgoing calls become requests to a simulated messaging service, and the tests check
 * the request count, the deny state and the timeout taken from the reply. Incoming calls start
 * countdowns whose start and end reach TypingClient, which writes them down as strings. The
 * indicator, the client and the simulated service share one executor, so settle() delivers queued
 * requests and replies, while advance() makes the periods run out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stateNames.h"
#include "messaging/client/ZMTypingIndicator.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeChannel;
using testing::FakeChannels;
using ::testing::IsEmpty;
using testing::ManualExecutor;
using testing::MessagingRouteId;
using testing::MessagingScripted;

// Hands the typing events straight to a record, as the listener would see them.
class TypingClient final : public testing::FakeClientInternal {
public:
    // The parameter hides the inherited member of the same name, so the body has to write
    // this->executor to reach the member.
    TypingClient(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<FakeChannels> channels)
        : channels_(std::move(channels)) {
        this->executor = std::move(executor);
    }

    std::shared_ptr<ZMChannelsInternal> getChannelsInternal() override { return channels_; }
    void onTypingStarted(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) override {
        events.push_back("started " + channel->getSid() + " " + member->getIdentity());
    }
    void onTypingEnded(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) override {
        events.push_back("ended " + channel->getSid() + " " + member->getIdentity());
    }

    std::vector<std::string> events;

private:
    std::shared_ptr<FakeChannels> channels_;
};

class ZMTypingIndicatorTest : public ::testing::Test {
protected:
    // CH1 and CH2 exist in the simulated service for outgoing requests, while CH1, A and AX exist
    // in the channel list for incoming events. Each listed channel has the same three members, so
    // a test can pair any of those sids with any of those identities and still get an event.
    ZMTypingIndicatorTest() {
        fake->addService(messaging->host(), messaging);
        // A failure reported by the simulated service fails the running test instead of passing
        // unnoticed.
        messaging->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
        messaging->addConversation({"CH1", "", "One", "{}", "private", "active", "me", {"me", "bob"}, 0, nullptr});
        messaging->addConversation({"CH2", "", "Two", "{}", "private", "active", "me", {"me", "bob"}, 0, nullptr});
        for (const char* sid : {"CH1", "A", "AX"}) {
            auto channel = std::make_shared<FakeChannel>(sid);
            for (const char* identity : {"bob", "XB", "B"}) channel->addMember(identity);
            channels->addChannel(channel);
        }
    }

    // Takes a weak pointer so that a test can also hand in a transport that no longer exists.
    std::shared_ptr<ZMTypingIndicator> make(std::weak_ptr<IZNHttpTransport> transport) {
        return std::make_shared<ZMTypingIndicator>(client, executor, std::move(transport), typingUrl());
    }
    // Reads the address from the service's own configuration, so the indicator posts to the route
    // whose requests are counted.
    ZUri typingUrl() const { return ZUri(messaging->configuration()["links"]["typing"].get<std::string>()); }
    // Runs what is queued; the replies of the simulated service are queued too.
    void settle() { executor->runPending(); }

    testing::LogCapture capture;
    testing::ScopedLogger logger{0};
    // Fields are built in the order they are declared: the service needs the executor, messaging
    // and plexwire need the service, and the client needs the executor and the channels. Keep that
    // order when adding a field.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<testing::FakeTesselService> fake = std::make_shared<testing::FakeTesselService>(executor);
    std::shared_ptr<testing::MessagingService> messaging =
        std::make_shared<testing::MessagingService>(fake->tesselService());
    std::shared_ptr<testing::TestPlexwire> plexwire = testing::TestPlexwire::attach(fake);
    std::shared_ptr<FakeChannels> channels = std::make_shared<FakeChannels>(std::make_shared<testing::CallRecorder>());
    std::shared_ptr<TypingClient> client = std::make_shared<TypingClient>(executor, channels);
};

// The deny period belongs to the indicator and not to a conversation: the call for CH2 right after
// CH1 sends nothing. With the initial 5000 ms the call at 4999 ms is still dropped, and one
// millisecond later sending is allowed again.
TEST_F(ZMTypingIndicatorTest, OneRequestPerTimeoutAcrossConversations) {
    auto typing = make(plexwire);
    typing->outgoing("CH1");
    typing->outgoing("CH2");
    settle();
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Typing), 1u);
    EXPECT_EQ(typing->outgoingState(), StateTypingOutgoingDeny);
    executor->advance(4999ms);
    typing->outgoing("CH2");
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Typing), 1u);
    executor->advance(1ms);
    EXPECT_EQ(typing->outgoingState(), StateTypingOutgoingAllow);
    typing->outgoing("CH2");
    settle();
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Typing), 2u);
}

// A reply gives the timeout in seconds and the indicator keeps milliseconds, so 10 becomes 10000.
// Zero, a number sent as a string, a body that does not parse, an empty body and a status other
// than 200 all leave the initial 5000 in place.
TEST_F(ZMTypingIndicatorTest, TheReplyDecidesTheNextDenyPeriod) {
    struct Case {
        int status;
        const char* body;
        // Needs 64 bits, because 3000000 seconds are 3000000000 ms, more than the 2147483647 a
        // 32-bit integer can hold.
        int64_t nextDenyMs;
    };
    for (const Case c :
         {Case{200, R"({"typing_timeout": 10})", 10000}, Case{200, R"({"typing_timeout": 3000000})", 3000000000},
          Case{200, R"({"typing_timeout": 0})", 5000}, Case{200, R"({"typing_timeout": "10"})", 5000},
          Case{200, "not json", 5000}, Case{200, "", 5000}, Case{204, R"({"typing_timeout": 10})", 5000}}) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // A new indicator for each case, so a timeout learned in one case does not leak into the
        // next.
        auto typing = make(plexwire);
        messaging->script(MessagingRouteId::Typing, MessagingScripted::respond(c.status, c.body));
        typing->outgoing("CH1");
        settle();
        EXPECT_EQ(typing->outgoingTimeout(), c.nextDenyMs);
        // The running period keeps its length.
        executor->advance(5000ms);
        ASSERT_EQ(typing->outgoingState(), StateTypingOutgoingAllow);
        // This second request is the first whose deny period uses the length from the reply. For a
        // timeout of 10 the state is still deny after 9999 ms and allow after 10000 ms.
        typing->outgoing("CH1");
        settle();
        executor->advance(std::chrono::milliseconds(c.nextDenyMs - 1));
        EXPECT_EQ(typing->outgoingState(), StateTypingOutgoingDeny);
        executor->advance(1ms);
        EXPECT_EQ(typing->outgoingState(), StateTypingOutgoingAllow);
    }
}

// A 204 counts as a failure even with a well-formed timeout in its body. A reply with a status is
// logged with that status, a lost connection with the error instead. In each case the deny period
// goes on, so a failure does not open the way for an immediate retry.
TEST_F(ZMTypingIndicatorTest, FailedRepliesAreLoggedAndOnlyTwoHundredCounts) {
    struct Case {
        MessagingScripted reply;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {MessagingScripted::respond(204, R"({"typing_timeout": 10})"),
         "Error sending typing indicator. channelId=CH1, HttpStatus=204"},
        {MessagingScripted::error(403, 50107, "denied"),
         "Error sending typing indicator. channelId=CH1, HttpStatus=403"},
        {MessagingScripted::fail({0, 52001, "connection lost"}),
         "Error sending typing indicator. channelId=CH1, error="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // Without this, a line logged by an earlier case could satisfy the wait below.
        capture.clear();
        auto typing = make(plexwire);
        messaging->script(MessagingRouteId::Typing, c.reply);
        typing->outgoing("CH1");
        settle();
        EXPECT_TRUE(capture.waitFor(c.logged));
        EXPECT_EQ(typing->outgoingTimeout(), 5000);
        EXPECT_EQ(typing->outgoingState(), StateTypingOutgoingDeny);
        // Runs out this case's deny timer on the shared executor before the next indicator is
        // made.
        executor->advance(5000ms);
    }
}

// Uses a scripted transport in place of the service to look at the raw request. The sid holds
// characters that have a meaning in a form: an unencoded & would end the field early. The space
// becomes %20 and not a plus sign.
TEST_F(ZMTypingIndicatorTest, TheBodyIsAFormWithTheSidEncoded) {
    auto transport = std::make_shared<testing::ScriptedTransport>();
    transport->setFallback(testing::ScriptedTransport::Reply::http(200, R"({"typing_timeout": 5})"));
    auto typing = make(transport);
    typing->outgoing("a&b=c d");
    // No settle() is needed, since outgoing() hands the request to the transport before it
    // returns. The assertion also guards the access to the first element below.
    ASSERT_EQ(transport->sentCount(), 1u);
    const auto sent = transport->sent()[0];
    EXPECT_EQ(sent.method, ZNHttpMethod::POST);
    EXPECT_EQ(sent.url, typingUrl().toString());
    EXPECT_EQ(sent.body, "ChannelSid=a%26b%3Dc%20d");
    // This limits the HTTP request itself and is independent of the deny period.
    EXPECT_EQ(sent.timeout, optional<std::chrono::milliseconds>(60000ms));
    ASSERT_EQ(sent.headers.size(), 1u);
    EXPECT_EQ(sent.headers.begin()->first, "Content-Type");
    EXPECT_EQ(sent.headers.begin()->second, "application/x-www-form-urlencoded; charset=utf-8");
}

// No request could be sent, so no deny period starts and a later call is not held back.
TEST_F(ZMTypingIndicatorTest, WithoutATransportOutgoingStaysAllowed) {
    std::weak_ptr<IZNHttpTransport> gone;
    auto typing = make(gone);
    typing->outgoing("CH1");
    EXPECT_EQ(typing->outgoingState(), StateTypingOutgoingAllow);
}

// The deny timer is still running when deinitialize() is called. Its end at 5000 ms must not turn
// the stopped state back into allow, so the count stays at the one request made before.
TEST_F(ZMTypingIndicatorTest, AfterDeinitializeNothingIsSentAlsoOnceADenyPeriodEnds) {
    auto typing = make(plexwire);
    typing->outgoing("CH1");
    settle();
    typing->deinitialize();
    EXPECT_EQ(typing->outgoingState(), StateStopped);
    executor->advance(5000ms);
    EXPECT_EQ(typing->outgoingState(), StateStopped);
    typing->outgoing("CH1");
    settle();
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Typing), 1u);
}

// The second call replaces the 1 s countdown with one of 2 s and reports no second start.
TEST_F(ZMTypingIndicatorTest, ACountdownRestartsOnRepeatAndEndsOnce) {
    auto typing = make(plexwire);
    typing->incoming("CH1", "bob", 1);
    EXPECT_THAT(client->events, ElementsAre("started CH1 bob"));
    typing->incoming("CH1", "bob", 2);
    EXPECT_EQ(client->events.size(), 1u);
    executor->advance(1s);
    // The first countdown would have ended here, so a second event at this point would mean that
    // it was still running.
    EXPECT_EQ(client->events.size(), 1u);
    executor->advance(1s);
    EXPECT_THAT(client->events, ElementsAre("started CH1 bob", "ended CH1 bob"));
    // No timer may be left behind, neither the replaced one nor the one that ended.
    EXPECT_EQ(executor->armedWaits(), 0u);
    executor->advance(5s);
    EXPECT_EQ(client->events.size(), 2u);
}

// A message from an identity without a running countdown changes nothing, while one from bob ends
// his typing at once and cancels the timer. Going 10 s on, past the 5 s countdown, must therefore
// bring no second end.
TEST_F(ZMTypingIndicatorTest, AMessageEndsTheTypingOfItsAuthorOnce) {
    auto typing = make(plexwire);
    typing->incoming("CH1", "bob", 5);
    typing->incomingMessage("CH1", "someone else");
    typing->incomingMessage("CH1", "bob");
    EXPECT_THAT(client->events, ElementsAre("started CH1 bob", "ended CH1 bob"));
    executor->advance(10s);
    EXPECT_EQ(client->events.size(), 2u);
    EXPECT_EQ(executor->armedWaits(), 0u);
}

// Both pairs read AXB when sid and identity are joined, so a record key made that way would mix
// them up. The message ends the typing in AX alone, and the other record runs its full 3 s.
TEST_F(ZMTypingIndicatorTest, PairsWithTheSameConcatenationAreTwoRecords) {
    auto typing = make(plexwire);
    typing->incoming("A", "XB", 3);
    typing->incoming("AX", "B", 3);
    EXPECT_THAT(client->events, ElementsAre("started A XB", "started AX B"));
    typing->incomingMessage("AX", "B");
    executor->advance(3s);
    EXPECT_THAT(client->events, ElementsAre("started A XB", "started AX B", "ended AX B", "ended A XB"));
}

// A timeout of zero or less, an empty identity or an empty sid is logged and dropped before any
// timer is armed.
TEST_F(ZMTypingIndicatorTest, IncompleteDataChangesNothing) {
    struct Case {
        const char* sid;
        const char* identity;
        int32_t timeout;
    };
    auto typing = make(plexwire);
    for (const Case c : {Case{"CH1", "bob", 0}, Case{"CH1", "bob", -3}, Case{"CH1", "", 5}, Case{"", "bob", 5}}) {
        SCOPED_TRACE(std::string(c.sid) + "/" + c.identity + "/" + std::to_string(c.timeout));
        capture.clear();
        typing->incoming(c.sid, c.identity, c.timeout);
        EXPECT_TRUE(capture.waitFor("incoming typing indicator: data missing"));
    }
    EXPECT_THAT(client->events, IsEmpty());
    EXPECT_EQ(executor->armedWaits(), 0u);
}

// CH9 is not in the channel list, so there is nobody to notify. The record still gets its timer,
// which must run out and be removed as usual.
TEST_F(ZMTypingIndicatorTest, AnUnknownConversationCountsDownSilently) {
    auto typing = make(plexwire);
    typing->incoming("CH9", "bob", 2);
    EXPECT_EQ(executor->armedWaits(), 1u);
    executor->advance(2s);
    EXPECT_THAT(client->events, IsEmpty());
    EXPECT_EQ(executor->armedWaits(), 0u);
    EXPECT_TRUE(capture.waitFor("on-timer incoming typing stopped for CH9"));
}

}  // namespace
}  // namespace qrx
