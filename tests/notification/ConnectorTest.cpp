/*
 * Pins down how a channel's connector turns commits into HTTP requests and how each commit's
 * future ends. A test sets a push token and subscriptions, queues the service's answers, commits,
 * and then moves the manual executor's clock, so the pauses before requests are exact and take no
 * real time. Answers must be queued before the clock reaches the request they are meant for.
 * Device removals take another path: they are sent without a pause and leave a running
 * registration alone. Outcomes are compared as Record values, and the service's request count
 * shows whether anything was sent at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/notification/NotificationFixture.h"

namespace qrx::notification::testing {
namespace {

using qrx::testing::RegistrationService;

class ConnectorTest : public NotificationFixture {};

// A commit arms a timer instead of sending at once. One millisecond short of 2000 nothing has gone
// out; the last one sends the request, takes the answer and resolves the future, after which the
// connector is no longer running.
TEST_F(ConnectorTest, CommitRegistersAfterTheFirstPauseAndReturnsToStopped) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    auto done = commit();
    EXPECT_TRUE(fcm().running());
    EXPECT_EQ(jitterRanges().back(), std::make_pair(-400, 400));  // 2000 ms, a fifth either way
    executor_->advance(milliseconds(1999));
    EXPECT_EQ(service().receivedCount(), 0u);
    executor_->advance(milliseconds(1));
    ASSERT_EQ(service().receivedCount(), 1u);
    ASSERT_TRUE(done->arrived());
    EXPECT_TRUE(done->wait()->isSuccessful());
    EXPECT_FALSE(fcm().running());
    EXPECT_EQ(service().registrations().count("R1"), 1u);
}

class FirstAttemptTest : public NotificationFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FirstAttemptTest, ComesWithinTheJitter) {
    // Set before the commit, because the commit picks the length of the first pause. With -400 the
    // request is absent at 1599 ms and present at 1600; with 400 the same holds at 2399 and 2400.
    jitterOffset_ = GetParam();
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    auto done = commit();
    executor_->advance(milliseconds(2000 + GetParam() - 1));
    EXPECT_EQ(service().receivedCount(), 0u);
    executor_->advance(milliseconds(1));
    EXPECT_EQ(service().receivedCount(), 1u);
    EXPECT_TRUE(done->arrived());
}

INSTANTIATE_TEST_SUITE_P(Offsets, FirstAttemptTest, ::testing::Values(-400, 400));

// The first request leaves at 2000 ms and is answered at 2500. The second commit, made at 2000,
// waits for that answer, then runs a full pause of its own and is sent at 4500. Its future must
// not resolve with the first one's answer, which covers only message type a.
TEST_F(ConnectorTest, ACommitDuringAnUpdateGoesNextWithItsOwnFuture) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    service().enqueue(Answer::reply(201, "{\"id\":\"R9\"}").after(milliseconds(500)));
    auto first = commit();
    executor_->advance(milliseconds(2000));
    ASSERT_EQ(service().receivedCount(), 1u);
    client().subscribe({ChannelType::fcm}, "b");
    auto second = commit();
    EXPECT_TRUE(fcm().running());
    executor_->advance(milliseconds(500));
    ASSERT_TRUE(first->arrived());
    EXPECT_TRUE(first->wait()->isSuccessful());
    EXPECT_FALSE(second->arrived());
    EXPECT_TRUE(fcm().running());
    executor_->advance(milliseconds(2000));
    ASSERT_EQ(service().receivedCount(), 2u);
    // The later request carries the whole set of message types, not just the added one. As it is
    // the second request overall, no DELETE went out in between.
    EXPECT_EQ(nlohmann::json::parse(received()[1].body)["message_types"], nlohmann::json({"a", "b"}));
    ASSERT_TRUE(second->arrived());
    EXPECT_TRUE(second->wait()->isSuccessful());
    EXPECT_FALSE(fcm().running());
}

// A commit that changes nothing gets its success immediately, even while the equal update is still
// waiting to be sent. Such a success therefore does not prove that the service has the
// registration yet.
TEST_F(ConnectorTest, ACommitIdenticalToTheUpdateInProgressResolvesAtOnce) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    auto first = commit();
    auto same = commit();
    EXPECT_TRUE(same->arrived());
    EXPECT_TRUE(same->wait()->isSuccessful());
    EXPECT_FALSE(first->arrived());
    settle();
    EXPECT_EQ(service().receivedCount(), 1u);
    // Registered already: the same commit again sends nothing and stays Stopped.
    auto again = commit();
    EXPECT_TRUE(again->arrived());
    EXPECT_FALSE(fcm().running());
    settle();
    EXPECT_EQ(service().receivedCount(), 1u);
}

// Without a push token there is nothing to register, so the future resolves inside the commit
// call, no timer is started and the connector stays stopped.
TEST_F(ConnectorTest, ACommitWithoutPushTokenSucceedsAndSendsNothing) {
    client().subscribe({ChannelType::fcm, ChannelType::apn, ChannelType::gcm}, "a");
    auto done = commit();
    ASSERT_TRUE(done->arrived());
    EXPECT_TRUE(done->wait()->isSuccessful());
    EXPECT_FALSE(fcm().running());
    settle();
    EXPECT_EQ(service().receivedCount(), 0u);
}

TEST_F(ConnectorTest, ACommitWithoutPushTokenDuringAnUpdateResolvesAtOnce) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    auto first = commit();
    // An empty string clears the push token. The commit that follows resolves at once, and the
    // update already in progress still has to bring its own future to an end.
    client().setNotificationId(ChannelType::fcm, "");
    auto cleared = commit();
    EXPECT_TRUE(cleared->arrived());
    EXPECT_TRUE(cleared->wait()->isSuccessful());
    settle();
    EXPECT_TRUE(first->arrived());
    EXPECT_FALSE(fcm().running());
}

// The DELETE names the registration by the id the service gave when registerFcm ran, R1 here, and
// has the productId in its query just as a registration does.
TEST_F(ConnectorTest, RemovingEveryMessageTypeDeletesTheRegistration) {
    registerFcm();
    client().unsubscribe({ChannelType::fcm}, "a");
    auto done = commit();
    settle();
    ASSERT_EQ(service().receivedCount(), 2u);
    EXPECT_EQ(received()[1].method, "DELETE");
    EXPECT_EQ(received()[1].url, std::string(qrx::testing::FakeRegistrationService::kBaseUrl) +
                                     "/R1?productId=vorta_relays");
    ASSERT_TRUE(done->arrived());
    EXPECT_TRUE(done->wait()->isSuccessful());
    EXPECT_TRUE(service().registrations().empty());
}

// How the connector ends an operation on each answer of the service.
struct AnswerCase {
    // Becomes part of the test's name, so it must be unique within the suite and hold only
    // letters, digits or underscores.
    const char* name;
    bool removal;  // of a registered channel's last message type, else a first registration
    Answer answer;  // given to every request of the operation
    Record expected;
};

// Record starts with status and code. Both are 0 on success: the service's 200, 201 or 204 is not
// passed on, nor is the 404 that counts as success for a removal.
Record success() { return Record{0, 0, "", {}}; }

// Has to stay above the tables that copy it, as objects at namespace scope in one source file are
// initialised in the order they are defined.
const Answer kTransportFailure = Answer::transportFailure();

class AnswerTest : public NotificationFixture, public ::testing::WithParamInterface<AnswerCase> {};

// The answers are queued only after registerFcm, whose own request would otherwise use one up. Ten
// copies are more than the retries can consume, so each attempt of the operation gets the same
// answer; leftovers do no harm.
TEST_P(AnswerTest, EndsTheCommit) {
    if (GetParam().removal) {
        registerFcm();
        client().unsubscribe({ChannelType::fcm}, "a");
    } else {
        client().setNotificationId(ChannelType::fcm, kPushToken);
        client().subscribe({ChannelType::fcm}, "a");
    }
    for (int i = 0; i < 10; ++i) service().enqueue(GetParam().answer);
    auto done = commit();
    settle();
    ASSERT_TRUE(done->arrived());
    EXPECT_EQ(Record::of(*done->wait()), GetParam().expected);
    EXPECT_FALSE(fcm().running());
}

// A 400, 401 or 404 ends the commit with that status, while 429 and 503 are retried until time
// runs out and then give status 0, code 3 and the HTTP status in the last pair. A body that can't
// be used yields error 0 with a default text: 4294967296 is 2^32, one past what 32 bits hold, so
// its message "x" is dropped too. Code 0 alone does not mean success, since a 401 has it as well.
const std::vector<AnswerCase> kRegistrationAnswers = {
    {"RegistrationOk", false, Answer::reply(200, "{\"id\":\"R5\"}"), success()},
    {"RegistrationCreated", false, Answer::reply(201, "{\"id\":\"R5\"}"), success()},
    {"RegistrationBadRequest", false, RegistrationService::badRequest(52000, "Bad token"),
     Record{400, 1, "Bad Request", std::make_pair(52000, std::string("Bad token"))}},
    {"RegistrationBadRequestUnreadableBody", false, Answer::reply(400, "<html>"),
     Record{400, 1, "Bad Request", std::make_pair(0, std::string("Unknown public error code"))}},
    {"RegistrationBadRequestCodeOutOfRange", false, Answer::reply(400, "{\"code\":4294967296,\"message\":\"x\"}"),
     Record{400, 1, "Bad Request", std::make_pair(0, std::string("Unknown public error code"))}},
    {"RegistrationNotFound", false, Answer::reply(404), Record{404, 1, "Not Found", std::make_pair(0, std::string("Unknown public error code"))}},
    {"RegistrationUnauthorized", false, Answer::reply(401), Record{401, 0, "Unauthorized", std::make_pair(0, std::string("Unknown public error code"))}},
    {"RegistrationThrottled", false, Answer::reply(429), Record{0, 3, "Time is exceeded", std::make_pair(429, std::string("Too Many Requests"))}},
    {"RegistrationUnavailable", false, Answer::reply(503), Record{0, 3, "Time is exceeded", std::make_pair(503, std::string("Service Unavailable"))}},
    {"RegistrationTransportFailure", false, kTransportFailure,
     Record{0, 2, "Couldn't update registration", std::make_pair(1, std::string("Registration transport failure"))}},
};
// Differs from registration in two ways: a 404 is a success, because the registration is gone
// either way, and a transport failure has its own message.
const std::vector<AnswerCase> kRemovalAnswers = {
    {"RemovalOk", true, Answer::reply(200), success()},
    {"RemovalNoContent", true, Answer::reply(204), success()},
    {"RemovalNotFound", true, Answer::reply(404), success()},
    {"RemovalBadRequest", true, RegistrationService::badRequest(7, "No"),
     Record{400, 1, "Bad Request", std::make_pair(7, std::string("No"))}},
    {"RemovalUnauthorized", true, Answer::reply(401), Record{401, 0, "Unauthorized", std::make_pair(0, std::string("Unknown public error code"))}},
    {"RemovalThrottled", true, Answer::reply(429), Record{0, 3, "Time is exceeded", std::make_pair(429, std::string("Too Many Requests"))}},
    {"RemovalUnavailable", true, Answer::reply(503), Record{0, 3, "Time is exceeded", std::make_pair(503, std::string("Service Unavailable"))}},
    {"RemovalTransportFailure", true, kTransportFailure,
     Record{0, 2, "Couldn't remove registration", std::make_pair(1, std::string("Registration transport failure"))}},
};
// Both tables feed one suite, so the Registration and Removal prefixes are what keep names such as
// BadRequest apart.
std::vector<AnswerCase> everyAnswer() {
    std::vector<AnswerCase> cases = kRegistrationAnswers;
    cases.insert(cases.end(), kRemovalAnswers.begin(), kRemovalAnswers.end());
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(everyAnswer()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectorTest, RetriesFollowTheBackOffUntilTheTimeBudget) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    for (int i = 0; i < 10; ++i) service().enqueue(Answer::reply(503));
    const milliseconds start = executor_->now();
    auto done = commit();
    std::vector<int64_t> sentAt;
    // Steps from one deadline to the next and notes the time whenever the request count has grown.
    // The loop ends when no timer is left, which happens once the connector gives up.
    while (executor_->advanceToNextDeadline()) {
        executor_->runPending();
        if (service().receivedCount() > sentAt.size()) sentAt.push_back((executor_->now() - start).count());
    }
    // Pauses of 2000, 2000, 2000, 4000 ms; the next (6000) would pass 15000 ms.
    EXPECT_EQ(sentAt, (std::vector<int64_t>{2000, 4000, 6000, 10000}));
    ASSERT_TRUE(done->arrived());
    EXPECT_EQ(done->wait()->code, 3);
}

// Unlike a 503, a transport failure ends the commit on the first attempt, with code 2. Only one
// failure is queued, so the request count is what rules out a retry.
TEST_F(ConnectorTest, TransportFailureIsNotRetried) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    service().enqueue(Answer::transportFailure());
    auto done = commit();
    settle();
    EXPECT_EQ(service().receivedCount(), 1u);
    ASSERT_TRUE(done->arrived());
    EXPECT_EQ(done->wait()->code, 2);
}

// A failed update must not be remembered as registered. If it were, the same commit would resolve
// at once as a duplicate and nothing would be sent; here it starts running again and makes a
// second request.
TEST_F(ConnectorTest, AfterAFailureTheSameCommitRegistersAgain) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    service().enqueue(Answer::reply(401));
    auto failed = commit();
    settle();
    ASSERT_FALSE(failed->wait()->isSuccessful());
    auto retried = commit();
    EXPECT_TRUE(fcm().running());
    settle();
    EXPECT_EQ(service().receivedCount(), 2u);
    EXPECT_TRUE(retried->wait()->isSuccessful());
}

// A 201 without an id still counts as success, but leaves no id to delete by. The token change
// therefore goes straight to a POST, making two requests in total, where a known id would put a
// DELETE between them.
TEST_F(ConnectorTest, ANewPushTokenAfterAnAnswerWithoutIdIsRegistered) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    service().enqueue(Answer::reply(201, "{}"));
    auto first = commit();
    settle();
    ASSERT_TRUE(first->wait()->isSuccessful());
    client().setNotificationId(ChannelType::fcm, "PUSH-TOKEN-2");
    auto second = commit();
    settle();
    ASSERT_TRUE(second->arrived());
    EXPECT_TRUE(second->wait()->isSuccessful());
    ASSERT_EQ(service().receivedCount(), 2u);
    EXPECT_EQ(received()[1].method, "POST");
    EXPECT_EQ(nlohmann::json::parse(received()[1].body)["data"]["registration_id"], "PUSH-TOKEN-2");
}

// Once the DELETE has succeeded its id must be forgotten. The third request is then the new POST;
// with the old id still held, a token change would send another DELETE first.
TEST_F(ConnectorTest, ARemovedRegistrationIsNotRemovedAgain) {
    registerFcm();
    client().unsubscribe({ChannelType::fcm}, "a");
    auto removed = commit();
    settle();
    ASSERT_TRUE(removed->wait()->isSuccessful());
    client().subscribe({ChannelType::fcm}, "a");
    client().setNotificationId(ChannelType::fcm, "PUSH-TOKEN-2");
    auto again = commit();
    settle();
    EXPECT_TRUE(again->wait()->isSuccessful());
    ASSERT_EQ(service().receivedCount(), 3u);
    EXPECT_EQ(received()[2].method, "POST");
}

// Replacing a token takes two requests under one commit: a DELETE for the old registration, then a
// POST for the new one. Both leave at 2000 ms, so there is no second pause. The 204 leaves the
// future open, and the 400 arriving 1000 ms later decides it.
TEST_F(ConnectorTest, APushTokenChangeEndsWithTheNewRegistrationsAnswer) {
    registerFcm();
    client().setNotificationId(ChannelType::fcm, "PUSH-TOKEN-2");
    service().enqueue(Answer::reply(204));
    service().enqueue(Answer::reply(400).after(milliseconds(1000)));
    auto done = commit();
    executor_->advance(milliseconds(2000));
    ASSERT_EQ(service().receivedCount(), 3u);
    EXPECT_EQ(received()[1].method, "DELETE");
    EXPECT_EQ(received()[2].method, "POST");
    EXPECT_FALSE(done->arrived());
    settle();
    ASSERT_TRUE(done->arrived());
    EXPECT_EQ(done->wait()->status, 400);
}

struct DeviceCase {
    const char* name;
    Answer answer;
    Record expected;
};

class DeviceRemovalTest : public NotificationFixture, public ::testing::WithParamInterface<DeviceCase> {};

// The clock stops halfway through the registration's pause, so the removal is the first request
// the service sees and takes the queued answer. It needs no timer: running the pending work
// without advancing the clock is enough to send it and resolve it. The registration then goes out
// as planned and succeeds.
TEST_P(DeviceRemovalTest, TheFutureCarriesTheAnswerAndLeavesTheRegistrationAlone) {
    client().setNotificationId(ChannelType::gcm, kPushToken);
    client().subscribe({ChannelType::gcm}, "a");
    auto registration = commit();
    executor_->advance(milliseconds(1000));
    service().enqueue(GetParam().answer);
    Waiter removal(client().removeRegistrations(ChannelType::gcm, "T"));
    executor_->runPending();
    ASSERT_TRUE(removal.arrived());
    EXPECT_EQ(Record::of(*removal.wait()), GetParam().expected);
    EXPECT_EQ(received()[0].body, "{\"address\":\"T\",\"binding_type\":\"gcm\"}");
    EXPECT_FALSE(registration->arrived());
    settle();
    ASSERT_TRUE(registration->arrived());
    EXPECT_TRUE(registration->wait()->isSuccessful());
}

// Answers match those for removing a registration, except for 429. A device removal is not
// retried, so it ends at once with 429 as the code, status 0 and no error pair, instead of code 3
// after the time budget.
const std::vector<DeviceCase> kDeviceAnswers = {
    {"Ok", Answer::reply(200), success()},
    {"NoContent", Answer::reply(204), success()},
    {"NotFound", Answer::reply(404), success()},
    {"BadRequest", RegistrationService::badRequest(3, "Bad address"),
     Record{400, 1, "Bad Request", std::make_pair(3, std::string("Bad address"))}},
    {"Unauthorized", Answer::reply(401), Record{401, 0, "Unauthorized", std::make_pair(0, std::string("Unknown public error code"))}},
    {"Throttled", Answer::reply(429), Record{0, 429, "Too Many Requests", {}}},
    {"TransportFailure", kTransportFailure,
     Record{0, 2, "Couldn't remove registration", std::make_pair(1, std::string("Registration transport failure"))}},
};
INSTANTIATE_TEST_SUITE_P(Answers, DeviceRemovalTest, ::testing::ValuesIn(kDeviceAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// The device is addressed by its push token, not by a registration id, and the service drops the
// registration that registerFcm made for that token.
TEST_F(ConnectorTest, ADeviceRemovalRemovesTheDevicesRegistrations) {
    registerFcm();
    Waiter removal(client().removeRegistrations(ChannelType::fcm, kPushToken));
    executor_->runPending();
    ASSERT_TRUE(removal.arrived());
    EXPECT_TRUE(removal.wait()->isSuccessful());
    EXPECT_TRUE(service().registrations().empty());
}

// The address is checked before anything is queued, so the future already holds a std::logic_error
// when the call returns.
TEST_F(ConnectorTest, AnEmptyDeviceAddressFailsUnsent) {
    Waiter removal(client().removeRegistrations(ChannelType::gcm, ""));
    ASSERT_TRUE(removal.arrived());
    // Must be an ASSERT: std::rethrow_exception requires a non-null pointer. An exception of
    // another type would pass the catch below and fail the test.
    ASSERT_TRUE(removal.error());
    try {
        std::rethrow_exception(removal.error());
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Empty registration ID");
    }
    settle();
    EXPECT_EQ(service().receivedCount(), 0u);
}

// The combined future still waits for apn when the client goes away, although fcm has been
// answered. Destroying the client must resolve it with code 2, so that nobody waits forever.
// Settling afterwards runs what is left on the executor with the client already gone.
TEST_F(ConnectorTest, DestroyingTheClientRejectsWaitingCommits) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().setNotificationId(ChannelType::apn, kPushToken);
    client().subscribe({ChannelType::fcm, ChannelType::apn}, "a");
    service().enqueue(Answer::noAnswer());
    auto done = commit();
    executor_->advance(milliseconds(2000));  // apn's request is never answered
    ASSERT_EQ(service().receivedCount(), 2u);
    client_.reset();
    ASSERT_TRUE(done->arrived());
    EXPECT_EQ(Record::of(*done->wait()), (Record{0, 2, "Registration connector destroyed", {}}));
    settle();
}

// Here the client goes while the first pause is still running. The future ends at once, the timer
// goes with the client, and advancing past its deadline sends nothing.
TEST_F(ConnectorTest, DestroyingTheClientWithATimerArmedIsClean) {
    client().setNotificationId(ChannelType::fcm, kPushToken);
    client().subscribe({ChannelType::fcm}, "a");
    auto done = commit();
    ASSERT_EQ(executor_->armedWaits(), 1u);
    client_.reset();
    EXPECT_TRUE(done->arrived());
    settle();
    EXPECT_EQ(service().receivedCount(), 0u);
    EXPECT_EQ(executor_->timerCount(), 0u);
}

// Runs a registration, a token change, a device removal and an incoming payload, so that the log
// has had the chance to mention each value.
TEST_F(ConnectorTest, TheLogHoldsNoPushTokenNorPayload) {
    registerFcm();
    client().setNotificationId(ChannelType::fcm, "PUSH-TOKEN-2");
    auto replaced = commit();
    settle();
    EXPECT_TRUE(replaced->wait()->isSuccessful());
    Waiter removal(client().removeRegistrations(ChannelType::fcm, "PUSH-TOKEN-2"));
    executor_->runPending();
    EXPECT_TRUE(removal.arrived());
    client().handleNotification(ChannelType::fcm, "{\"zel_message_type\":\"t\",\"body\":\"SECRET-BODY\"}");
    capture_.sync();
    // These two checks show that the capture really holds the log; against an empty one the checks
    // for absent text would pass without proving anything. Searching for PUSH-TOKEN also finds
    // PUSH-TOKEN-2, as it is a prefix of it.
    EXPECT_TRUE(capture_.contains("Registration is created"));
    EXPECT_TRUE(capture_.contains("Received notification of type fcm"));
    for (const char* secret : {"PUSH-TOKEN", "SECRET-BODY", kToken}) {
        EXPECT_FALSE(capture_.contains(secret)) << secret;
    }
}

}  // namespace
}  // namespace qrx::notification::testing
