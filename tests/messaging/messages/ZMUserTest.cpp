/*
 * Drives one user through map callbacks, subscriptions and edits, then compares its getters, its
 * answers and the events its client saw as plain strings. The tests play the part of the data map:
 * they put items into a fake map and call the user's observer methods by hand, so each step
 * happens at a known point. The end of a query turns a subscribing user into a subscribed one, so
 * the subscription tests call initialize() first and onQueryDone later. Edits have a second
 * fixture over a simulated service, where a test runs the manual executor before it looks at the
 * answers.
 */
#include "messaging/messages/ZMUser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messaging/data/ZMResultsExecutor.h"
#include "tests/messaging/messages/UserFakes.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Passed to initialize() and used again to look the map up in the factory, so both must use the
// same name.
constexpr char kMapName[] = "alice.userInfo";

// A subscription callback's answer: "status/code message user".
struct Answers {
    // All callbacks made from one object write here, so a single list shows both how often and in
    // what order they ran.
    std::vector<std::string> seen;
    // The callback keeps a bare pointer to this object, which must therefore outlive any
    // subscription still waiting. A success reads "init 200/200 alice"; an answer without a user
    // ends in "null".
    IZMUser::SubscribeCallback callback(const std::string& name) {
        return [this, name](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUser> user) {
            seen.push_back(name + " " + std::to_string(result->getStatus()) + "/" + std::to_string(result->getCode()) +
                           (result->getMessage().empty() ? "" : " " + result->getMessage()) + " " +
                           (user ? user->getIdentity() : "null"));
        };
    }
};

class ZMUserTest : public ::testing::Test {
protected:
    // The result is cast to the concrete class because the tests call its map observer methods
    // directly.
    ZMUserTest() {
        client->executor = executor;
        user = std::dynamic_pointer_cast<ZMUser>(
            factory->createUser(client, results, ZUri("https://messaging.example.com/v1/Users"), "alice"));
    }

    // Initialised, its map made; `done` ends the first query.
    std::shared_ptr<FakeDataMap> initialize(bool done = false) {
        // Initialising makes the factory create the map, so the lookup has to come after it.
        user->initialize(kMapName, answers.callback("init"));
        auto map = factory->map(kMapName);
        // The key list is empty: the user becomes subscribed while its name, attributes and flags
        // keep their first values.
        if (done) user->onQueryDone(map, {}, 1);
        return map;
    }

    // Members are built in declaration order and the next one takes this executor, so it must stay
    // above it.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<TestObjectsFactory> factory = std::make_shared<TestObjectsFactory>();
    // The user does not keep its client alive; a test that resets this pointer leaves the user
    // without one.
    std::shared_ptr<UserEventsClient> client = std::make_shared<UserEventsClient>();
    std::shared_ptr<ZMUser> user;
    Answers answers;
};

// Attributes start as an empty JSON object and not as an empty string, so they can be parsed
// before any item has arrived.
TEST_F(ZMUserTest, ANewUserHasNoNameEmptyAttributesAndIsUnreachable) {
    EXPECT_EQ(user->getIdentity(), "alice");
    EXPECT_EQ(user->getFriendlyName(), "");
    EXPECT_EQ(user->getAttributes(), "{}");
    EXPECT_FALSE(user->isOnline());
    EXPECT_FALSE(user->isNotifiable());
    EXPECT_FALSE(user->isSubscribed());
}

TEST_F(ZMUserTest, ReachabilityIsAppliedOnlyForANewerRevisionAndReportedOnlyWhenAFlagChanges) {
    struct Step {
        json item;
        // The events of this step alone, as the client's list is cleared before each step.
        std::vector<std::string> reported;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool online;
        bool notifiable;
    };
    // First case: revision 5 is applied, 3 is older and dropped with both flags, 6 flips both, so
    // the user ends offline but notifiable. Second: both items read as revision 0; the first is
    // applied since nothing was known, the repeat is not newer and the user stays offline. Third:
    // revision 2 changes no flag and reports nothing, yet it is remembered, so the last item, also
    // 2, is refused.
    const std::vector<Case> cases = {
        {"out of order",
         {{{{"online", true}, {"notifiable", false}, {"revision", 5}}, {"updated alice 2", "updated alice 3"}},
          {{{"online", false}, {"notifiable", true}, {"revision", 3}}, {}},
          {{{"online", false}, {"notifiable", true}, {"revision", 6}}, {"updated alice 2", "updated alice 3"}}},
         false,
         true},
        {"no revision reads 0, flags never set are reported even when false",
         {{{{"online", false}}, {"updated alice 2", "updated alice 3"}}, {{{"online", true}}, {}}},
         false,
         false},
        {"a newer revision with the same flags",
         {{{{"online", true}, {"notifiable", true}, {"revision", 1}}, {"updated alice 2", "updated alice 3"}},
          {{{"online", true}, {"notifiable", true}, {"revision", 2}}, {}},
          {{{"online", false}, {"notifiable", false}, {"revision", 2}}, {}}},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new user for each case, because the last revision stays with the user and would make
        // the next case's low numbers look old.
        auto fresh = std::dynamic_pointer_cast<ZMUser>(
            factory->createUser(client, results, ZUri("https://messaging.example.com/v1/Users"), "alice"));
        // This user is never initialised, so it has no map from the factory; the item callbacks
        // get theirs as an argument.
        auto map = std::make_shared<FakeDataMap>(kMapName);
        bool added = false;
        for (const Step& step : c.steps) {
            // Without this, events of an earlier step would be counted again.
            client->clear();
            // The item must be in the map before the callback, since onItemAdded is told only the
            // key and has to read the value itself.
            map->setItem("reachability", step.item);
            // The first arrives as an addition, the rest as updates.
            if (!added) {
                fresh->onItemAdded(map, "reachability");
                added = true;
            } else {
                fresh->onItemUpdated(map, "reachability", step.item.dump(), "");
            }
            EXPECT_EQ(client->events(), step.reported) << step.item.dump();
        }
        // The end state catches a stale item that was stored without being reported.
        EXPECT_EQ(fresh->isOnline(), c.online);
        EXPECT_EQ(fresh->isNotifiable(), c.notifiable);
    }
}

// A friendly name is compared with the stored text: Alice to Alice is silent, Alice to Alicia
// gives event 0. Attributes are not compared, so {"a":1} followed by the same text still gives
// event 1. The reachability row shows that a key change of that item reports nothing.
TEST_F(ZMUserTest, AKeyChangeOfTheFriendlyNameReportsOnlyADifferentTextButAttributesAlways) {
    struct Case {
        const char* key;
        const char* before;
        const char* after;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"friendlyName", "Alice", "Alice", {}},
        {"friendlyName", "Alice", "Alicia", {"updated alice 0"}},
        {"attributes", R"({"a":1})", R"({"a":1})", {"updated alice 1"}},
        {"attributes", R"({"a":1})", R"({"a":2})", {"updated alice 1"}},
        {"reachability", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.after);
        auto fresh = std::dynamic_pointer_cast<ZMUser>(
            factory->createUser(client, results, ZUri("https://messaging.example.com/v1/Users"), "alice"));
        auto map = std::make_shared<FakeDataMap>(kMapName);
        map->setItem(c.key, {{"value", c.before}});
        // The query stores the starting text, which the later key change is compared with.
        fresh->onQueryDone(map, {c.key}, 1);
        // Drops whatever the query itself reported, leaving the key change as the one source of
        // events.
        client->clear();
        map->setItem(c.key, {{"value", c.after}});
        // The last argument is the path, inside the item, of the key that changed.
        fresh->onItemKeyChanged(map, c.key, "/value");
        EXPECT_EQ(client->events(), c.reported);
        // Wrapped in std::string because == between two char pointers would compare addresses and
        // not text.
        if (std::string(c.key) == "friendlyName") {
            EXPECT_EQ(fresh->getFriendlyName(), c.after);
        } else if (std::string(c.key) == "attributes") {
            EXPECT_EQ(fresh->getAttributes(), c.after);
        }
    }
}

TEST_F(ZMUserTest, TheFirstQueryReadsTheItemsWithoutReportingThem) {
    auto map = initialize();
    map->setItem("friendlyName", {{"value", "Alice"}});
    map->setItem("attributes", {{"value", R"({"a":1})"}});
    map->setItem("reachability", {{"online", true}, {"notifiable", true}, {"revision", 4}});
    // A key the user has no field for; it must cause neither an event nor a failure.
    map->setItem("other", {{"value", "x"}});
    // The keys are split between a page and the closing callback, so a user that read items in
    // just one of them would miss either the name or the flags.
    user->onQueryPage(map, {"attributes", "friendlyName"}, 1);
    user->onQueryDone(map, {"other", "reachability"}, 1);
    EXPECT_EQ(user->getFriendlyName(), "Alice");
    EXPECT_EQ(user->getAttributes(), R"({"a":1})");
    EXPECT_TRUE(user->isOnline());
    // Reachability is reported whenever it is applied; the names never are.
    EXPECT_THAT(client->events(), ElementsAre("updated alice 2", "updated alice 3", "subscribed alice"));
}

// The callback given to initialize() waits in the same queue as later subscribers and stands at
// its head, which is why "init" is answered first.
TEST_F(ZMUserTest, SubscribersWhileSubscribingAreAnsweredInOrderWhenTheQueryEnds) {
    auto map = initialize();
    EXPECT_THAT(map->calls(), ElementsAre("open"));
    user->subscribe(answers.callback("first"));
    user->subscribe(answers.callback("second"));
    EXPECT_THAT(answers.seen, IsEmpty());
    // The query starts when the map is bound; until then "open" is its one call. Two more
    // subscribers do not add queries of their own.
    user->onObjectBound(map);
    EXPECT_THAT(map->calls(), ElementsAre("open", "queryAll 1"));
    user->onQueryDone(map, {}, 1);
    EXPECT_THAT(answers.seen, ElementsAre("init 200/200 alice", "first 200/200 alice", "second 200/200 alice"));
    EXPECT_TRUE(user->isSubscribed());
    // One event for the whole subscription, though three callbacks were answered.
    EXPECT_THAT(client->events(), ElementsAre("subscribed alice"));
    // A subscribed user answers at once, on the calling thread.
    user->subscribe(answers.callback("third"));
    EXPECT_EQ(answers.seen.back(), "third 200/200 alice");
}

// With an empty map name the callback given to initialize() is not answered at all; the later
// subscribe is refused with status 0, code 102 and no user.
TEST_F(ZMUserTest, AUserWithoutAMapRefusesOnTheCallingThread) {
    user->initialize("", answers.callback("init"));
    user->subscribe(answers.callback("subscribe"));
    EXPECT_THAT(answers.seen, ElementsAre("subscribe 0/102 Cannot subscribe uninitialized User null"));
    EXPECT_FALSE(user->isSubscribed());
}

TEST_F(ZMUserTest, AMapErrorWhileSubscribingAnswersEveryWaiterWithItsCodeAndUnsubscribes) {
    auto map = initialize();
    user->subscribe(answers.callback("subscribe"));
    // Forgets the "open" call, so the list below holds just what the error caused.
    map->clear();
    user->onQueryError(map, ZErrorInfo(404, 54300, "no map"), 1);
    // The map's error code fills both places of the answer: ZErrorInfo(404, 54300) arrives as
    // 54300/54300, and the 404 is not passed on.
    EXPECT_THAT(answers.seen, ElementsAre("init 54300/54300 null", "subscribe 54300/54300 null"));
    EXPECT_THAT(map->calls(), ElementsAre("unsubscribe", "removeObserver"));
    EXPECT_FALSE(user->isSubscribed());
    // The user had not become subscribed, so the client has no end of a subscription to hear
    // about.
    EXPECT_THAT(client->events(), IsEmpty());
    // Subscribed, an error leaves the subscription alone.
    user->subscribe(answers.callback("again"));
    // A failed user can be subscribed again. Ending this query makes it subscribed; otherwise the
    // error below would meet the waiting state tested above.
    user->onQueryDone(map, {}, 2);
    map->clear();
    user->onError(map, ZErrorInfo(500, 7, "late"));
    EXPECT_TRUE(user->isSubscribed());
    EXPECT_THAT(map->calls(), IsEmpty());
}

TEST_F(ZMUserTest, UnsubscribingASubscribedUserTellsTheClientOnceAndSubscribingAgainQueriesAgain) {
    auto map = initialize(true);
    client->clear();
    map->clear();
    user->unsubscribe();
    user->unsubscribe();
    EXPECT_THAT(client->events(), ElementsAre("unsubscribed alice"));
    EXPECT_FALSE(user->isSubscribed());
    // Both calls reach the map, but just the first one changed the state, so the client was told
    // once.
    EXPECT_THAT(map->calls(), ElementsAre("unsubscribe", "removeObserver", "unsubscribe", "removeObserver"));
    map->clear();
    user->subscribe(answers.callback("again"));
    // The same map is used again: the user attaches itself anew and resubscribes it instead of
    // opening another, then starts a new query.
    EXPECT_THAT(map->calls(), ElementsAre("addObserver", "resubscribe", "queryAll 1"));
}

TEST_F(ZMUserTest, WithoutAClientKeyChangesAreNotReadButReachabilityIsStored) {
    auto map = initialize();
    map->setItem("friendlyName", {{"value", "Alicia"}});
    map->setItem("reachability", {{"online", true}, {"notifiable", true}, {"revision", 1}});
    // Releases the client while the user and its map live on.
    client.reset();
    user->onItemKeyChanged(map, "friendlyName", "/value");
    user->onItemAdded(map, "reachability");
    // The map holds "Alicia", but the key change is passed over without a client to tell. The flag
    // below is stored all the same.
    EXPECT_EQ(user->getFriendlyName(), "");
    EXPECT_TRUE(user->isOnline());
}

// "Secret Name" and "Hidden Name" both have 11 characters, which gives the two "11 bytes" lines
// expected below.
TEST_F(ZMUserTest, NamesAndAttributesReachTheLogOnlyAsSizes) {
    LogCapture capture;
    ScopedLogger logger{0};
    auto map = initialize();
    map->setItem("friendlyName", {{"value", "Secret Name"}});
    user->onQueryDone(map, {"friendlyName"}, 1);
    map->setItem("friendlyName", {{"value", "Other Secret"}});
    user->onItemKeyChanged(map, "friendlyName", "/value");
    // The callbacks are empty because these edits are made for their log lines, not for their
    // answers.
    user->setFriendlyName("Hidden Name", {});
    user->setAttributes(R"({"hidden":"value"})", {});
    user->subscribe({});
    capture.sync();
    EXPECT_TRUE(capture.contains("[alice] user: subscribe in subscription state Subscribed"));
    EXPECT_TRUE(capture.contains("user info: initing friendly name : 11 bytes"));
    EXPECT_TRUE(capture.contains("user: [api] set friendly name 11 bytes"));
    // The words are parts of what was set: "Secret" covers the first and the changed name,
    // "Hidden" the edited name, and "hidden" the key inside the attributes, so keys may not show
    // either.
    for (const char* secret : {"Secret", "Hidden", "hidden"}) EXPECT_FALSE(capture.contains(secret)) << secret;
}

// A success is always reported as 200/200 with an empty message, so a status of 0 is raised to 200
// and the address in an already applied answer is dropped. For failures the code decides: 200 with
// code 50 becomes 0/50, since a success status would mislead, while 404/20404 and 0/3 pass
// unchanged.
TEST(ZMUserEditResultTest, SuccessIsAZeroCodeOrAnAlreadyAppliedRepeat) {
    struct Case {
        ZErrorInfo record;
        int32_t status;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {ZErrorInfo(200, 0, ""), 200, 200, ""},
        {ZErrorInfo(0, 0, ""), 200, 200, ""},
        {ZErrorInfo(202, 1, "https://messaging.example.com/v1/Users/alice"), 200, 200, ""},
        // A 2xx status beside a failing code is no success.
        {ZErrorInfo(200, 50, "bad"), 0, 50, "bad"},
        {ZErrorInfo(404, 20404, "not found"), 404, 20404, "not found"},
        {ZErrorInfo(0, 3, "Time is exceeded"), 0, 3, "Time is exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.record.status) + "/" + std::to_string(c.record.code));
        const auto result = editResult(c.record);
        EXPECT_EQ(result->getStatus(), c.status);
        EXPECT_EQ(result->getCode(), c.code);
        EXPECT_EQ(result->getMessage(), c.message);
    }
}

// Edits over the simulated messaging service.
class ZMUserEditTest : public ZMUserTest {
protected:
    // The base fixture has already made the user by now, while the client had no transport yet;
    // the user must therefore find the transport when it edits and not when it is made. The host
    // and alice have to be known to the service before the first edit arrives.
    ZMUserEditTest() {
        fake->addService(messaging->host(), messaging);
        messaging->addUser({"alice", "Alice"});
        client->transport = plexwire;
    }

    // Keeps a bare pointer to the fixture and leaves the message text out of the record.
    ZMResultCallback edited() {
        return [this](std::shared_ptr<IZMResult> result) {
            seen.push_back(std::to_string(result->getStatus()) + "/" + std::to_string(result->getCode()));
        };
    }

    // The two members below are built from this one, so the order of declaration matters.
    std::shared_ptr<FakeTesselService> fake = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(fake->tesselService());
    std::shared_ptr<TestPlexwire> plexwire = TestPlexwire::attach(fake);
    std::vector<std::string> seen;
};

TEST_F(ZMUserEditTest, EditsPostTheValueWithAMutationIdToTheUsersUrl) {
    struct Case {
        bool name;
        const char* text;
        const char* body;
    };
    // An empty name is sent as it is, while empty attributes become "{}". Attributes travel as a
    // JSON text inside a JSON string, so {"a":1} has its quotes escaped in the body.
    const Case cases[] = {
        {true, "Alicia", R"({"friendly_name":"Alicia"})"},
        {true, "", R"({"friendly_name":""})"},
        {false, "", R"({"attributes":"{}"})"},
        {false, R"({"a":1})", R"({"attributes":"{\"a\":1}"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        seen.clear();
        // The service is shared by all cases, so requests are counted from here.
        const size_t before = fake->sentCount();
        if (c.name) {
            user->setFriendlyName(c.text, edited());
        } else {
            user->setAttributes(c.text, edited());
        }
        // One run carries the request out and its answer back.
        executor->runPending();
        ASSERT_EQ(fake->sentCount(), before + 1);
        const auto sent = fake->sent().back();
        EXPECT_EQ(sent.url, "https://messaging.example.com/v1/Users/alice");
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.headers.count("X-Zelkor-Mutation-Id"), 1u);
        EXPECT_THAT(seen, ElementsAre("200/200"));
    }
    // One request for each of the four cases, so a successful edit was not sent twice.
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::EditUser), 4u);
    // A repeat the service had applied already is a success too.
    seen.clear();
    messaging->repeatNextMutations();
    user->setFriendlyName("Alicia", edited());
    executor->runPending();
    EXPECT_THAT(seen, ElementsAre("200/200"));
}

TEST_F(ZMUserEditTest, AFailedEditGivesTheServicesRecordAndAGoneUserOrClientNothing) {
    // The service's own status and code must reach the callback unchanged.
    messaging->script(MessagingRouteId::EditUser, MessagingScripted::error(403, 50400, "not allowed"));
    user->setFriendlyName("Alicia", edited());
    executor->runPending();
    EXPECT_THAT(seen, ElementsAre("403/50400"));

    // The reply is held back so that the user can be destroyed while its request is under way.
    messaging->script(MessagingRouteId::EditUser, MessagingScripted::heldUntilReleased());
    user->setAttributes("{}", edited());
    executor->runPending();
    user.reset();
    // The answer now arrives for a user that is gone, and its callback must stay silent: the list
    // still holds just the first edit's answer.
    messaging->releaseHeld();
    executor->runPending();
    EXPECT_THAT(seen, ElementsAre("403/50400"));

    // The service was not told of bob, which does not matter, since no request may leave once the
    // client is gone.
    auto other = factory->createUser(client, results, ZUri("https://messaging.example.com/v1/Users"), "bob");
    const size_t before = fake->sentCount();
    client.reset();
    other->setFriendlyName("Bob", edited());
    executor->runPending();
    EXPECT_EQ(fake->sentCount(), before);
    EXPECT_THAT(seen, ElementsAre("403/50400"));
}

}  // namespace
}  // namespace qrx::testing
