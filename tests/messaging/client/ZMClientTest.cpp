/*
 * Runs the client against a simulated messaging service and recording fakes, and checks start-up,
 * its failures, token changes, shutdown and the events passed to the listener. The fixture wires
 * the pieces together; a test scripts the service, starts the client, runs or advances the
 * executor, and then reads the recorded calls, listener texts, results and log lines. Scripting
 * has to come before start, because start already drains the executor and with it the
 * configuration request. The last test does without the fixture and raises events from real
 * threads to check their order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/client/ZMClient.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using namespace std::chrono_literals;
using testing::CallRecorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ManualExecutor;
using testing::MessagingRouteId;
using testing::MessagingScripted;
using ::testing::Not;

// The log test searches for the prefix "token-", so a token used there has to begin with it or a
// leak would go unnoticed.
constexpr const char* kToken = "token-7f3a9c-secret";

// A client made as the creation thread makes it, over the simulated messaging
// service, with recording fakes of the factory, the push registrations and
// the listener; the executor runs only when the test says so.
class ZMClientTest : public ::testing::Test {
public:
    // The initializer of messaging uses fake, which works only because fake is declared, and so
    // constructed, before it. The settings come in as a parameter so that a derived fixture can
    // choose them before the service exists.
    explicit ZMClientTest(testing::MessagingSettings settings = {})
        : messaging(std::make_shared<testing::MessagingService>(fake->tesselService(), std::move(settings))) {
        fake->addService(messaging->host(), messaging);
        // The service reports a request it did not expect through this handler, which turns it
        // into a test failure. Several tests rely on that and check only the number of requests.
        messaging->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
        configuration->set(config_keys::kChatServiceAddr, messaging->settings().address);
        // Lines of an earlier test still on their way to the log are not this test's.
        capture.sync();
        capture.clear();
    }

    // Runs before the members are destroyed, so work queued by the shutdown still finds the fakes
    // alive. Some tests never create a client, hence the null check, and others have already shut
    // it down, which makes the call here a repeat without effect.
    ~ZMClientTest() override {
        if (client) client->shutdown();
        executor->runPending();
    }

    // Creates the client and runs what is due now. With an unscripted configuration this gets as
    // far as building the objects, and factory->channels is then set; with a held one the client
    // stays in StateInitializing. The callback appends to results, so a second answer would show
    // as a second entry.
    void start() {
        client = ZMClient::create(executor, kToken, "test platform", listener, configuration, push, plexwire, factory,
                                  [this](std::shared_ptr<IZMResult> result) { results.push_back(result); });
        executor->runPending();
    }

    // Started, configured, and the conversation list loaded.
    void startInitialized() {
        start();
        // A failed ASSERT returns from this helper only, and the calling test goes on after it.
        ASSERT_TRUE(factory->channels);
        factory->channels->enter(StateChannelsInitialized);
        executor->runPending();
        ASSERT_EQ(client->currentState(), StateInitialized);
    }

    // Takes the expected address from the configuration the service serves, so the expectations
    // follow the service's settings instead of repeating them.
    std::string link(const char* name) const { return messaging->configuration()["links"][name].get<std::string>(); }

    // What the client asked of its collaborators after the construction.
    std::vector<std::string> callsAfter(const std::string& marker) const {
        auto all = calls->calls();
        // Cuts after the first match, so a marker should be recorded once. A marker that is not
        // found also gives an empty list; tests expecting no calls therefore record the marker
        // themselves just before the step they look at.
        auto found = std::find(all.begin(), all.end(), marker);
        return found == all.end() ? std::vector<std::string>{} : std::vector<std::string>(found + 1, all.end());
    }

    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> matching;
        for (const auto& call : calls->calls()) {
            // Searching backwards from position 0 can match only at the start, so "create" does
            // not pick up calls that merely contain it.
            if (call.rfind(prefix, 0) == 0) matching.push_back(call);
        }
        return matching;
    }

    // Lines reach the capture with a delay, so the count is taken only after a sync.
    int linesContaining(const std::string& needle) {
        capture.sync();
        return static_cast<int>(capture.linesContaining(needle).size());
    }

    testing::LogCapture capture;
    testing::ScopedLogger logger{0};
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<testing::FakeTesselService> fake = std::make_shared<testing::FakeTesselService>(executor);
    std::shared_ptr<testing::MessagingService> messaging;
    std::shared_ptr<testing::TestPlexwire> plexwire = testing::TestPlexwire::attach(fake);
    std::shared_ptr<testing::FakeConfiguration> configuration = std::make_shared<testing::FakeConfiguration>();
    // One recorder is shared by the factory and the push fake, which puts their calls into a
    // single sequence and lets tests compare the order across both. It has to be declared before
    // the two that take it.
    std::shared_ptr<CallRecorder> calls = std::make_shared<CallRecorder>();
    std::shared_ptr<testing::FakeObjectsFactory> factory = std::make_shared<testing::FakeObjectsFactory>(calls);
    std::shared_ptr<testing::FakeNotificationClient> push = std::make_shared<testing::FakeNotificationClient>(calls);
    std::shared_ptr<testing::RecordingListener> listener = std::make_shared<testing::RecordingListener>();
    std::vector<std::shared_ptr<IZMResult>> results;
    // Declared last so that this reference is the first to be dropped, ahead of the collaborators
    // handed to the client.
    std::shared_ptr<ZMClient> client;
};

TEST_F(ZMClientTest, StartSubscribesThePushTypesAndGetsTheConfigurationOnce) {
    // Holding the reply stops start-up between the request and the building of objects, so the
    // checks below see just what the client does before it knows its configuration.
    messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
    start();
    EXPECT_EQ(client->currentState(), StateInitializing);
    EXPECT_THAT(listener->texts(), ElementsAre("sync 0", "subscribed"));
    EXPECT_THAT(callsStartingWith("push."),
                ElementsAre("push.subscribe zelkor.conversations.new_message 1 2 3",
                            "push.subscribe zelkor.conversations.added_to_conversation 1 2 3",
                            "push.subscribe zelkor.conversations.removed_from_conversation 1 2 3",
                            "push.subscribe zelkor.channel.consumption_update 1", "push.commit"));
    // The service checks the address, that there are no headers and the command timeout.
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Configuration), 1u);
    EXPECT_EQ(messaging->heldCount(), 1u);
    const auto events = plexwire->reportedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "chat.client.startup");
    EXPECT_EQ(events[0].description, "Chat client startup");
    EXPECT_EQ(events[0].topic, "chat.client.startup");
    EXPECT_EQ(events[0].flag, 0);
    // The start-up event marks a moment rather than a span, so both times are equal. Its flag is
    // 0, while the events that report the end of start-up carry 1.
    EXPECT_EQ(events[0].startNs, events[0].endNs);
    EXPECT_FALSE(events[0].firstText);
    EXPECT_EQ(client->getChannels(), nullptr);
    EXPECT_EQ(client->getUsers(), nullptr);
    EXPECT_THAT(results, IsEmpty());
}

TEST_F(ZMClientTest, AFailedCommitReachesTheListener) {
    // Has to be set before start, since the commit already happens while start runs.
    push->commitResult = ZOperationResult<void>(ZErrorInfo(401, 20003, "not allowed"));
    start();
    ASSERT_THAT(listener->texts(), Contains("notificationFailed"));
    const auto failure = listener->failures().at(0);
    EXPECT_EQ(failure->getStatus(), 401);
    EXPECT_EQ(failure->getCode(), 20003);
    EXPECT_EQ(failure->getMessage(), "not allowed");
    EXPECT_THAT(listener->texts(), Not(Contains("subscribed")));
}

TEST_F(ZMClientTest, TheConfigurationBuildsTheObjectsInOrderWithItsValues) {
    // These values replace the service's defaults and must be in place before start fetches them.
    // They can be followed into the calls below: PT5S arrives as 5 in the requester and the
    // channels, 21 in the users and 7 in the limits, while PT1M is read back as 60 s.
    messaging->setConfigurationValue("/options/http_cache_interval", "PT5S");
    messaging->setConfigurationValue("/options/user_infos_to_subscribe", 21);
    messaging->setConfigurationValue("/options/media_attachments_count_limit", 7);
    messaging->setConfigurationValue("/options/reachability_enabled", true);
    messaging->setConfigurationValue("/options/consumption_report_interval", "PT1M");
    start();
    EXPECT_EQ(client->currentState(), StateInitializing);
    EXPECT_THAT(
        callsAfter("push.commit"),
        ElementsAre("createHTTPRequester " + link("conversations") + " " + link("my_conversations") + " " +
                        link("users") + " " + link("messages_receipts") + " 5 set set set",
                    "createTypingIndicator " + link("typing") + " set", "createConversationLimits 7",
                    "createUsers 21 " + link("users") + " me set set set",
                    "createChannels " + link("conversations") + " " + link("current_user") + " same set set set 5",
                    "channels.initialize me.conversations", "users.fetchAndKeep me me.userInfo"));
    // This call comes before the push subscriptions and so lies outside the slice taken after
    // "push.commit"; it needs a check of its own.
    EXPECT_EQ(calls->calls().front(), "createResultsExecutor");
    EXPECT_EQ(client->getMediaSettings()->getMediaServiceUri()->toString(), link("media_service"));
    EXPECT_EQ(client->getMediaSettings()->getMediaSetServiceUri()->toString(), link("media_set_service"));
    EXPECT_EQ(client->getConversationLimits()->getMediaAttachmentsCountLimit(), 7);
    EXPECT_EQ(client->getMyIdentity(), "me");
    EXPECT_TRUE(client->isReachabilityEnabled());
    EXPECT_EQ(client->getConsumptionReportInterval(), 60s);
    // Not yet initialised: nothing is answered and nothing is handed out.
    EXPECT_THAT(results, IsEmpty());
    EXPECT_EQ(client->getChannels(), nullptr);
}

TEST_F(ZMClientTest, TheListEnteringInitializedAnswersTheCallbackOnce) {
    struct Case {
        int32_t toSynchronize;
        std::vector<std::string> syncs;
    };
    // With nothing left to synchronise, the loaded list takes the listener on to "sync 2" at once.
    // With 3 conversations outstanding the listener stops at "sync 1", yet the client is
    // initialized and the callback answered with 200 all the same: the answer depends on the list,
    // not on its conversations.
    for (const Case& c : {Case{0, {"sync 0", "sync 1", "sync 2"}}, Case{3, {"sync 0", "sync 1"}}}) {
        SCOPED_TRACE(c.toSynchronize);
        // The listener keeps all its texts and results is shared by the fixture, so both start
        // afresh for each round.
        listener = std::make_shared<testing::RecordingListener>();
        results.clear();
        start();
        factory->channels->setToSynchronize(c.toSynchronize);
        factory->channels->enter(StateUserChannelsInitializing);
        executor->runPending();
        EXPECT_EQ(client->currentState(), StateInitializing);
        factory->channels->enter(StateChannelsInitialized);
        executor->runPending();
        EXPECT_EQ(client->currentState(), StateInitialized);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->getCode(), 200);
        EXPECT_EQ(results[0]->getStatus(), 200);
        std::vector<std::string> syncs;
        for (const auto& text : listener->texts()) {
            if (text.rfind("sync ", 0) == 0) syncs.push_back(text);
        }
        EXPECT_EQ(syncs, c.syncs);
        EXPECT_EQ(client->getChannels(), factory->channels);
        EXPECT_EQ(client->getUsers(), factory->users);
        // Again: no second answer.
        factory->channels->enter(StateUserChannelsInitializing);
        factory->channels->enter(StateChannelsInitialized);
        executor->runPending();
        EXPECT_EQ(results.size(), 1u);
        // Shut down and drained within the round, so that nothing still queued for this client
        // mixes with the results of the next one.
        client->shutdown();
        executor->runPending();
        client.reset();
    }
}

// One way for start-up to fail. The settings go into the fixture's constructor, arrange runs on
// the finished fixture before start, and the rest is the expected result, with message matched as
// a part of the text.
struct FailureCase {
    const char* name;
    testing::MessagingSettings settings;
    std::function<void(ZMClientTest&)> arrange;
    int32_t status;
    int32_t code;
    std::string message;
};

class ZMClientFailureTest : public ZMClientTest, public ::testing::WithParamInterface<FailureCase> {
public:
    // The parameter is already set when the test object is constructed, so the service can be
    // built from it; SetUp would be too late for that.
    ZMClientFailureTest() : ZMClientTest(GetParam().settings) {}
};

TEST_P(ZMClientFailureTest, TheFailureReachesTheCallbackAndTheStateReturnsToNotInitialized) {
    GetParam().arrange(*this);
    start();
    // Just reaches the 300 ms deadline of the "NoReplyInTime" case. The other cases keep their
    // longer default.
    executor->advance(300ms);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getStatus(), GetParam().status);
    EXPECT_EQ(results[0]->getCode(), GetParam().code);
    EXPECT_THAT(results[0]->getMessage(), HasSubstr(GetParam().message));
    EXPECT_EQ(listener->texts().back(), "sync 3");
    EXPECT_EQ(client->currentState(), StateNotInitialized);
    // The results executor is made before the configuration is asked for, so it is the one object
    // present after a failure. Any other create call would mean that building had begun.
    EXPECT_THAT(callsStartingWith("create"), ElementsAre("createResultsExecutor"));
    // A configuration arriving after the deadline builds nothing.
    messaging->releaseHeld();
    executor->advancePastEveryDeadline();
    EXPECT_THAT(callsStartingWith("create"), ElementsAre("createResultsExecutor"));
    EXPECT_EQ(results.size(), 1u);
}

// The three cases fail at different points and differ in where the numbers come from. An error
// reply passes its 403 and 50001 through, a reply without a required link gives status 0 and code
// 1 with the missing key in the message, and a missed deadline gives 500 for both.
INSTANTIATE_TEST_SUITE_P(
    Failures, ZMClientFailureTest,
    ::testing::Values(
        FailureCase{"ErrorReply",
                    {},
                    [](ZMClientTest& t) {
                        t.messaging->script(MessagingRouteId::Configuration,
                                            MessagingScripted::error(403, 50001, "denied"));
                    },
                    403,
                    50001,
                    "denied"},
        FailureCase{"LacksMediaSetService",
                    {},
                    [](ZMClientTest& t) { t.messaging->dropConfigurationKey("/links/media_set_service"); },
                    0,
                    1,
                    "media_set_service"},
        FailureCase{"NoReplyInTime", testing::MessagingSettings{"https://messaging.example.com", "me", 300ms},
                    [](ZMClientTest& t) {
                        // The client's timeout has to match the 300 ms in the service settings
                        // above, because the service compares the timeout sent with the request
                        // against its own.
                        t.configuration->set(config_keys::kSessionCommandTimeout, "300");
                        t.messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
                    },
                    500, 500, "Client initialisation timeout"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ZMClientTest, TheDeadlineHoldsUntilTheListIsLoaded) {
    start();
    ASSERT_TRUE(factory->channels);
    // No timeout is configured here, so the default of 90000 ms applies and the deadline falls
    // exactly at the end of this advance. The configuration has already arrived by then, which
    // shows that it alone does not end the wait.
    executor->advance(90000ms);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->getCode(), 500);
    EXPECT_EQ(results[0]->getMessage(), "Client initialisation timeout");
    EXPECT_EQ(client->currentState(), StateNotInitialized);
    // The list loading late changes nothing any more.
    factory->channels->enter(StateChannelsInitialized);
    executor->runPending();
    EXPECT_EQ(client->currentState(), StateNotInitialized);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(ZMClientTest, ALoadedListEndsTheDeadline) {
    startInitialized();
    // The deadline's wait has to be cancelled, not merely ignored when it fires; the advance to
    // 100 s then goes past the 90 s default to confirm it.
    EXPECT_EQ(executor->armedWaits(), 0u);
    executor->advance(100000ms);
    EXPECT_EQ(client->currentState(), StateInitialized);
    EXPECT_EQ(results.size(), 1u);
}

class ZMClientTimeoutTest : public ZMClientTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZMClientTimeoutTest, AnUnusableCommandTimeoutGivesTheDefaultWithAWarning) {
    configuration->set(config_keys::kSessionCommandTimeout, GetParam());
    // Keeps the client waiting for its configuration, so the timeout and the warning are checked
    // without the rest of start-up.
    messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
    start();
    EXPECT_EQ(client->getCommandTimeout(), 90000ms);
    EXPECT_EQ(linesContaining("invalid parameter set for QRXSessionCommandTimeout, using default=90000"), 1);
    // The request carried 90000 ms, or the service would have failed the test.
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Configuration), 1u);
}

// Covers text that is no number, zero and a negative value, which cannot serve as a timeout, and a
// 20-digit number that does not fit into 64 bits.
INSTANTIATE_TEST_SUITE_P(Values, ZMClientTimeoutTest, ::testing::Values("abc", "0", "-5", "", "99999999999999999999"));

TEST_F(ZMClientTest, ShutdownTearsDownInOrderOnce) {
    startInitialized();
    // Keeps the indicator alive in the test, so that its state can be read after the teardown.
    auto typing = factory->typing;
    ASSERT_TRUE(typing);
    // Separates the calls of the shutdown from those made during start-up.
    calls->record("marker");
    client->shutdown();
    EXPECT_EQ(client->currentState(), StateShutdown);
    // The order is part of the contract: the users go first, the requester stops before the
    // channels are deinitialized, and the factory that made them all is shut down last.
    EXPECT_THAT(callsAfter("marker"),
                ElementsAre("users.deinitialize", "requester.shutdown", "channels.deinitialize", "factory.shutdown"));
    EXPECT_EQ(typing->outgoingState(), StateStopped);
    // The observers are weak references. One that has expired locks to null and passes too, so
    // this fails only if the client is still registered.
    for (const auto& observer : plexwire->observers()) EXPECT_NE(observer.lock(), client);
    EXPECT_EQ(client->getChannels(), nullptr);
    EXPECT_EQ(client->getUsers(), nullptr);
    capture.sync();
    EXPECT_EQ(linesContaining("shutdown done"), 1);

    calls->record("second");
    client->shutdown();
    EXPECT_THAT(callsAfter("second"), IsEmpty());
    EXPECT_EQ(linesContaining("shutdown: already started"), 1);
    EXPECT_EQ(client->currentState(), StateShutdown);
}

TEST_F(ZMClientTest, AConfigurationAfterShutdownCreatesAndCallsNothing) {
    messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
    start();
    client->shutdown();
    // The reply reaches a client that is already shut down. It has to notice this before building
    // anything, and it leaves the one log line counted below.
    messaging->releaseHeld();
    executor->runPending();
    EXPECT_EQ(linesContaining("ClientConfiguration: client is shutting down, cancelling init"), 1);
    // The deadline was cancelled with the shutdown.
    executor->advance(100000ms);
    EXPECT_THAT(callsStartingWith("create"), ElementsAre("createResultsExecutor"));
    EXPECT_THAT(results, IsEmpty());
    EXPECT_EQ(client->currentState(), StateShutdown);
}

TEST_F(ZMClientTest, AFailureAfterShutdownKeepsTheShutdown) {
    // The delay of one second lets the shutdown come in before the error does.
    messaging->script(MessagingRouteId::Configuration, MessagingScripted::error(500, 0, "broken").after(1000ms));
    start();
    client->shutdown();
    executor->advancePastEveryDeadline();
    // The failure is still logged, but it must not move the state back to StateNotInitialized,
    // call the callback or send the listener the "sync 3" of a failed start.
    EXPECT_EQ(linesContaining("Client configuration request failed: "), 1);
    EXPECT_EQ(client->currentState(), StateShutdown);
    EXPECT_THAT(results, IsEmpty());
    EXPECT_THAT(listener->texts(), Not(Contains("sync 3")));
}

// The initialized field decides whether start-up completes or is held at the configuration, and
// passedOn whether the push client should be told of the token.
struct TokenCase {
    const char* name;
    bool initialized;
    std::string token;
    int32_t code;
    bool passedOn;
};

class ZMClientTokenTest : public ZMClientTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ZMClientTokenTest, UpdateTokenAnswersByStateAndPassesANewTokenOn) {
    const TokenCase& c = GetParam();
    if (c.initialized) {
        startInitialized();
    } else {
        messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
        start();
    }
    std::vector<std::shared_ptr<IZMResult>> answers;
    client->updateToken(c.token, [&](std::shared_ptr<IZMResult> result) { answers.push_back(result); });
    // The answer has to come through the executor, never from within updateToken, so nothing may
    // have arrived before the executor runs.
    EXPECT_THAT(answers, IsEmpty()) << "answered inline";
    executor->runPending();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->getCode(), c.code);
    if (c.passedOn) {
        EXPECT_THAT(callsStartingWith("push.updateToken"), ElementsAre("push.updateToken token-2"));
    } else {
        EXPECT_THAT(callsStartingWith("push.updateToken"), IsEmpty());
    }
}

// Together the cases fix the order of the checks. An empty token is refused with 102 even when
// initialized, the current token is answered with 200 before initialization and without a push
// call, and only a different token depends on the state: 102 before, 200 and passed on after.
INSTANTIATE_TEST_SUITE_P(Cases, ZMClientTokenTest,
                         ::testing::Values(TokenCase{"Empty", true, "", 102, false},
                                           TokenCase{"SameBeforeInitialization", false, kToken, 200, false},
                                           TokenCase{"NewBeforeInitialization", false, "token-2", 102, false},
                                           TokenCase{"NewWhenInitialized", true, "token-2", 200, true}),
                         [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

TEST_F(ZMClientTest, TheTokenReachesNoLogLine) {
    startInitialized();
    // A new token, the same one repeated and another after the shutdown take updateToken through
    // different situations, each of which may write log lines of its own.
    client->updateToken("token-88e1d2-second", [](std::shared_ptr<IZMResult>) {});
    client->updateToken("token-88e1d2-second", [](std::shared_ptr<IZMResult>) {});
    client->shutdown();
    client->updateToken("token-0b5e44-third", [](std::shared_ptr<IZMResult>) {});
    executor->runPending();
    capture.sync();
    // Without this the loop below would also pass on an empty or nearly empty capture.
    ASSERT_GT(capture.texts().size(), 20u);
    for (const std::string& text : capture.texts()) {
        EXPECT_THAT(text, Not(HasSubstr("token-")));
    }
    EXPECT_GE(linesContaining("client [api] update token"), 3);
}

TEST_F(ZMClientTest, OnlyTheSynchronizedValueReportsTheEndOfStartUp) {
    messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
    start();
    // Of these six values only the two 2s count. With the event from the start of the client that
    // makes three, which is why the loop below begins at index 1.
    for (int32_t value : {1, 3, 0, 2, 1, 2}) client->onClientSynchronization(value);
    executor->runPending();
    const auto events = plexwire->reportedEvents();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].flag, 1);
        EXPECT_EQ(events[i].topic, "chat.client.startup");
        EXPECT_EQ(events[i].name, "");
        EXPECT_EQ(events[i].description, "");
    }
}

TEST_F(ZMClientTest, EventsRaisedBeforeTheShutdownAreDroppedWithAWarningEach) {
    messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
    start();
    auto user = std::make_shared<testing::FakeUser>("bob");
    const size_t before = listener->texts().size();
    client->onUserSubscribed(user);
    client->onUserUpdated(user, 2);
    client->onUserUnsubscribed(user);
    // The three events above are only queued, as the executor has not run since. The shutdown
    // overtakes them, so each is dropped when its turn comes and leaves one warning.
    client->shutdown();
    executor->runPending();
    EXPECT_EQ(listener->texts().size(), before);
    EXPECT_EQ(linesContaining("shutdown: not dispatching callbacks"), 3);
}

TEST_F(ZMClientTest, RegistersTheSyncAndTypingNotificationTypes) {
    // Registration is static and works on plexwire alone, so no client is started in this test.
    ZMClient::registerNotificationTypes(plexwire);
    EXPECT_THAT(plexwire->notificationTypes(),
                ::testing::UnorderedElementsAre(tessel::kDocumentNotificationType, tessel::kListNotificationType,
                                                tessel::kMapNotificationType, messaging::kTypingPushType,
                                                tessel::kEventNotificationType));
}

class ZMClientNotificationTest : public ZMClientTest {
protected:
    // The order matters: the service must know the conversation before the client starts, whereas
    // the fake channel can be added only afterwards, because factory->channels does not exist
    // until the configuration has been handled. The mark is taken last to leave the start-up texts
    // out of newEvents.
    void SetUp() override {
        messaging->addConversation({"CH1", "", "One", "{}", "private", "active", "me", {"me", "bob"}, 0, nullptr});
        ZMClient::registerNotificationTypes(plexwire);
        startInitialized();
        channel = std::make_shared<testing::FakeChannel>("CH1");
        channel->addMember("bob");
        factory->channels->addChannel(channel);
        mark = listener->texts().size();
    }

    std::vector<std::string> newEvents() const {
        // Both iterators must come from the same vector, so the texts are taken once. The mark is
        // an earlier size of the same growing list and so never lies beyond its end.
        auto all = listener->texts();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    }

    std::shared_ptr<testing::FakeChannel> channel;
    size_t mark = 0;
};

TEST_F(ZMClientNotificationTest, PushesAreInterpretedForTheListener) {
    struct Case {
        std::string type;
        std::string payload;
        std::vector<std::string> events;
    };
    // A message index that is absent or is a string such as "7" becomes -1. A payload that cannot
    // be read still raises the event, with both identifiers empty, which explains the three spaces
    // in "newMessage   -1".
    const std::vector<Case> cases = {
        {messaging::kNewMessagePushType,
         R"({"aps": {"badge": 3}, "conversation_sid": "CH1", "message_sid": "IM1", "message_index": 7})",
         {"badge 3", "newMessage CH1 IM1 7"}},
        {messaging::kNewMessagePushType,
         R"({"conversation_sid": "CH1", "message_sid": "IM1"})",
         {"newMessage CH1 IM1 -1"}},
        {messaging::kNewMessagePushType,
         R"({"conversation_sid": "CH1", "message_sid": "IM1", "message_index": "7"})",
         {"newMessage CH1 IM1 -1"}},
        {messaging::kNewMessagePushType, "not json", {"newMessage   -1"}},
        {messaging::kNewMessagePushType, "", {"newMessage   -1"}},
        {messaging::kAddedToConversationPushType, R"({"conversation_sid": "CH1"})", {"added CH1"}},
        {messaging::kRemovedFromConversationPushType,
         R"({"conversation_sid": "CH1", "aps": {"badge": "x"}})",
         {"badge 0", "removed CH1"}},
        {messaging::kConsumptionPushType, R"({"conversation_sid": "CH1", "aps": {"badge": 1}})", {"badge 1"}},
        {"zelkor.other", R"({"conversation_sid": "CH1", "aps": {}})", {}},
        {"zelkor.other", R"({"\u0061ps": {"badge": 4}})", {"badge 4"}},
        {tessel::kEventNotificationType, R"({"event_type": "map_item_updated", "event": {"aps": {"badge": 2}}})", {}},
        {tessel::kEventNotificationType, R"({"aps": {"badge": 2}, "event_type": "map_item_updated"})", {"badge 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.payload);
        // Moves the mark forward so that each case sees only its own events.
        mark = listener->texts().size();
        push->notificationReceived(notification::ChannelType::fcm, c.type, makeStringPayload(c.payload));
        executor->runPending();
        EXPECT_EQ(newEvents(), c.events);
    }
}

TEST_F(ZMClientNotificationTest, TypingOverTheTransportStartsAndAMessageEndsIt) {
    messaging->secondWriter("bob").type("CH1");
    executor->runPending();
    EXPECT_THAT(newEvents(), ElementsAre("typingStarted CH1 bob"));
    // A message from the member who is typing ends the typing, and the listener hears of that end
    // before it hears of the message.
    client->onMessageAdded(std::make_shared<testing::FakeMessage>(channel, "bob"));
    executor->runPending();
    EXPECT_THAT(newEvents(), ElementsAre("typingStarted CH1 bob", "typingEnded CH1 bob", "messageAdded bob"));
    // Letting time pass must not end the same typing a second time.
    executor->advance(10s);
    EXPECT_EQ(newEvents().size(), 3u);
}

TEST_F(ZMClientNotificationTest, AfterShutdownNotificationsAreIgnored) {
    client->shutdown();
    // The two notifications come in by different ways, one through the push client and one
    // directly at the client. Both have to be turned away, hence two log lines.
    push->notificationReceived(notification::ChannelType::apn, messaging::kAddedToConversationPushType,
                               makeStringPayload(R"({"conversation_sid": "CH1"})"));
    client->onNotification(messaging::kTypingPushType,
                           makeStringPayload(R"({"channel_sid": "CH1", "identity": "bob", "typing_timeout": 5})"));
    executor->runPending();
    EXPECT_THAT(newEvents(), IsEmpty());
    EXPECT_EQ(linesContaining("client is shutting down, plexwire notification "), 2);
}

TEST_F(ZMClientTest, TypingBeforeTheConfigurationDoesNothing) {
    ZMClient::registerNotificationTypes(plexwire);
    messaging->script(MessagingRouteId::Configuration, MessagingScripted::heldUntilReleased());
    start();
    const size_t before = listener->texts().size();
    // The typing indicator is created only once the configuration is there. Until then the
    // notification is received and logged, but nothing exists to interpret it, so the listener
    // hears nothing.
    plexwire->deliver(messaging::kTypingPushType, R"({"channel_sid": "CH1", "identity": "bob", "typing_timeout": 5})");
    executor->runPending();
    EXPECT_EQ(listener->texts().size(), before);
    EXPECT_EQ(linesContaining("received plexwire notification zelkor.vorta.typing_indicator"), 1);
    EXPECT_EQ(linesContaining("incoming typing indicator"), 0);
}

}  // namespace
}  // namespace qrx

namespace qrx {
namespace {

TEST(ZMClientDispatchTest, EventsFromManyThreadsArriveOneAtATimeInEachThreadsOrder) {
    constexpr int kThreads = 8;
    constexpr int kEventsPerThread = 200;
    auto executor = std::make_shared<testing::RecordingExecutor>(4);
    auto calls = std::make_shared<CallRecorder>();
    auto listener = std::make_shared<testing::RecordingListener>();
    // Built by the constructor instead of create, so no start-up texts mix with the 8 * 200 = 1600
    // updates that are counted below.
    auto client =
        std::make_shared<ZMClient>(executor, kToken, listener, std::make_shared<testing::FakeObjectsFactory>(calls),
                                   nullptr, std::weak_ptr<plexwire::IClient>(), nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([client, t] {
            auto user = std::make_shared<testing::FakeUser>("t" + std::to_string(t));
            for (int i = 0; i < kEventsPerThread; ++i) client->onUserUpdated(user, i);
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(listener->waitForCalls(kThreads * kEventsPerThread));

    // The events are raised from eight threads at once, yet no call to the listener may begin
    // while another is still running.
    EXPECT_FALSE(listener->overlapped());
    std::map<std::string, int> next;
    for (const auto& call : listener->calls()) {
        std::istringstream line(call.text);
        std::string kind, identity;
        int update = -1;
        line >> kind >> identity >> update;
        // A counter starts at 0 when its identity first appears, so each thread's updates must
        // read 0 to 199 without a gap, a repeat or a swap. How the threads interleave is left
        // open.
        EXPECT_EQ(update, next[identity]++) << identity;
    }
    EXPECT_EQ(next.size(), size_t(kThreads));
    // The client is shut down and released while its executor still runs; the executor stops last.
    client->shutdown();
    client.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx
