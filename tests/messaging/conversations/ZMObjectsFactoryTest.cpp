/*
 * Checks what ZMObjectsFactory makes and which of its own parts it hands on. The factory is built
 * over a counting sync client, a fake configuration and a recording maker: calls for users end in
 * the maker as texts, data wrappers show up in the sync client's list of opens, and conversations
 * are checked by their concrete type. One test puts a real requester over the fake messaging
 * service to watch its cache age. The last two shut the factory down, first in sequence and then
 * while other threads create wrappers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/ClientConfiguration.h"
#include "messaging/conversations/IZMCollectionsMaker.h"
#include "messaging/conversations/ZMChannel.h"
#include "messaging/conversations/ZMChannels.h"
#include "messaging/conversations/ZMObjectsFactory.h"
#include "messaging/data/IZMConversationLimits.h"
#include "messaging/data/ZMDataDocument.h"
#include "messaging/data/ZMDataList.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "tests/messaging/conversations/ConversationFakes.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"

namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records "user(address,identity)" and "users(link,identity,limit)"; makes nothing.
class RecordingMaker : public IZMCollectionsMaker {
public:
    std::shared_ptr<ZMessageInternal> makeMessage(ClientRef, Requester, Results, const ZUri&, int64_t) override {
        return nullptr;
    }
    std::shared_ptr<IZMessages> makeMessages(Factory, ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri&,
                                             const ZUri&, Requester, std::shared_ptr<ZMConsumptionHorizon>, Results,
                                             const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<ZMMemberInternal> makeMember(ClientRef, Results, const ZUri&, const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<IZMMembers> makeMembers(Factory, ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri&, Results,
                                            const std::string&) override {
        return nullptr;
    }
    // The text ends in ",factory)" only when a non-null factory was passed, so a test can tell
    // that the factory handed itself on without comparing pointers.
    std::shared_ptr<IZMUser> makeUser(Factory factory, Results, ClientRef, const ZUri& address,
                                      const std::string& identity) override {
        calls.record("user(" + address.toString() + "," + identity + (factory ? ",factory)" : ")"));
        return nullptr;
    }
    // The factory argument is not recorded here, so a test of this call proves the link, identity
    // and limit only.
    std::shared_ptr<ZMUsersInternal> makeUsers(Factory, Results, ClientRef, Requester, int32_t limit, const ZUri& link,
                                               const std::string& identity) override {
        calls.record("users(" + link.toString() + "," + identity + "," + std::to_string(limit) + ")");
        return nullptr;
    }
    CallRecorder calls;
};

// Counts shutdowns; opens maps as the fake sync client does, one thread at a time.
class CountingSyncClient : public FakeSyncClient {
public:
    OpenFuture<IZSMap> openMap(std::weak_ptr<IZSMapObserver> observer, const IZSOpenOptions& options,
                               Timeout timeout) override {
        // The base adds to the shared list of opens, and the race test opens maps from four
        // threads, so the lock must cover the whole call to the base.
        std::lock_guard<std::mutex> lock(mutex_);
        return FakeSyncClient::openMap(std::move(observer), options, timeout);
    }
    void shutdown(int timeoutMs) override {
        ++shutdowns;
        lastTimeout = timeoutMs;
    }
    std::atomic<int> shutdowns{0};
    // Starts at -1 so that a shutdown with a timeout of 0 can be told from no shutdown at all.
    std::atomic<int> lastTimeout{-1};

private:
    std::mutex mutex_;
};

class ZMObjectsFactoryTest : public ::testing::Test {
protected:
    // Stops the executor before the members are destroyed, while the factory and the fakes its
    // tasks may refer to are still there.
    ~ZMObjectsFactoryTest() override { executor->stop(); }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<CountingSyncClient> syncClient = std::make_shared<CountingSyncClient>();
    std::shared_ptr<RecordingMaker> maker = std::make_shared<RecordingMaker>();
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
    // Declared last because its initialiser takes the sync client, the configuration and the maker
    // above.
    std::shared_ptr<ZMObjectsFactory> factory =
        std::make_shared<ZMObjectsFactory>(syncClient, configuration, maker);
};

// Flattens the limits into one list: attachment count, size and total size first, then the MIME
// types in the order the getters give them. The prefixes "body " and "history " keep the two
// groups apart, so a type that ends up in the wrong group fails the comparison.
std::vector<std::string> limitsText(const IZMConversationLimits& limits) {
    std::vector<std::string> text{std::to_string(limits.getMediaAttachmentsCountLimit()),
                                  std::to_string(limits.getMediaAttachmentSizeLimitInMb()),
                                  std::to_string(limits.getMediaAttachmentsTotalSizeLimitInMb())};
    for (const auto& type : limits.getEmailBodiesAllowedMimeTypes()) text.push_back("body " + type);
    for (const auto& type : limits.getEmailHistoriesAllowedMimeTypes()) text.push_back("history " + type);
    return text;
}

// Without a configuration the factory's defaults apply, 10, 150 and 150 with two types in each
// group. The service's configuration replaces them with 10, 100 and 200 and allows plain text
// alone in histories.
TEST_F(ZMObjectsFactoryTest, ConversationLimitsByDefaultAndFromTheConfiguration) {
    EXPECT_THAT(limitsText(*factory->createConversationLimits()),
                ElementsAre("10", "150", "150", "body text/plain", "body text/html", "history text/plain",
                            "history text/html"));
    auto tessel = std::make_shared<FakeTesselService>(executor);
    MessagingService messaging(tessel->tesselService());
    nlohmann::json config = messaging.configuration();
    EXPECT_THAT(limitsText(*factory->createConversationLimits(ClientConfiguration(config))),
                ElementsAre("10", "100", "200", "body text/plain", "body text/html", "history text/plain"));
    // An empty array in the configuration means that no type is allowed; it does not bring the
    // default types back. Only the three numbers are then left in the text.
    config["options"]["email_bodies_allowed_mime_types"] = nlohmann::json::array();
    config["options"]["email_histories_allowed_mime_types"] = nlohmann::json::array();
    EXPECT_THAT(limitsText(*factory->createConversationLimits(ClientConfiguration(config))),
                ElementsAre("10", "100", "200"));
}

// A single user's address is the users link with the identity added as a path segment, and the
// bare identity is passed beside it. The collection gets the link unchanged, with its identity and
// limit.
TEST_F(ZMObjectsFactoryTest, UsersGetTheFactoryAndAUserItsAddressUnderTheUsersLink) {
    const ZUri users("https://messaging.example.com/v1/Users");
    factory->createUser({}, nullptr, users, "alice@example.com");
    factory->createUsers({}, nullptr, nullptr, 100, users, "me");
    EXPECT_THAT(maker->calls.calls(),
                ElementsAre("user(" + users.withPathSegment("alice@example.com").toString() + ",alice@example.com,factory)",
                            "users(" + users.toString() + ",me,100)"));
}

TEST_F(ZMObjectsFactoryTest, DataWrappersOpenOverTheSyncClient) {
    // The wrappers are made with empty observers: opening must not depend on somebody listening.
    auto observerless = std::weak_ptr<IZMDataDocumentObserver>();
    auto document = factory->createDataDocument("CH1.channel", executor, observerless);
    auto list = factory->createDataList("CH1.messages", executor, std::weak_ptr<IZMDataListObserver>());
    auto map = factory->createDataMap("my.map", executor, std::weak_ptr<IZMDataMapObserver>());
    // ASSERT rather than EXPECT, because the lines below index into opens and would read past its
    // end if an open were absent.
    ASSERT_EQ(syncClient->opens.size(), 3u);
    // rfind(text, 0) looks for a match at position 0 only, so a result of 0 means "starts with".
    // The open options that follow the name are left unchecked here.
    EXPECT_EQ(syncClient->opens[0].rfind("document CH1.channel ", 0), 0u);
    EXPECT_EQ(syncClient->opens[1].rfind("list CH1.messages ", 0), 0u);
    EXPECT_EQ(syncClient->opens[2].rfind("map my.map ", 0), 0u);
}

// The factory needs the client's executor for a typing indicator. With an expired one it returns
// null and logs a warning; two calls must give two warnings, so a warning logged only the first
// time would fail.
TEST_F(ZMObjectsFactoryTest, NoTypingIndicatorWithoutAnExecutorAndAWarningEachCall) {
    LogCapture capture;
    ScopedLogger logger{0};
    // An empty weak pointer stands for an executor that no longer exists, while the client itself
    // is alive.
    auto client = std::make_shared<RecordingClient>(std::weak_ptr<AbstractExecutor>(), nullptr);
    const ZUri typing("https://messaging.example.com/v1/Indicators/Typing");
    EXPECT_EQ(factory->createTypingIndicator(client, {}, typing), nullptr);
    EXPECT_EQ(factory->createTypingIndicator(client, {}, typing), nullptr);
    // Brings the capture up to date before its texts are counted.
    capture.sync();
    int warnings = 0;
    // The comparison yields a bool that counts as 0 or 1, so the sum is the number of texts
    // holding the warning.
    for (const auto& text : capture.texts()) warnings += text.find("createTypingIndicator executor is null") != std::string::npos;
    EXPECT_EQ(warnings, 2);
    // The counter-check: the same call succeeds with a live executor, so the null above came from
    // the executor and not from the other arguments.
    auto live = std::make_shared<RecordingClient>(executor, nullptr);
    EXPECT_NE(factory->createTypingIndicator(live, {}, typing), nullptr);
}

TEST_F(ZMObjectsFactoryTest, ConversationsAndTheListAreMadeOverTheFactory) {
    auto results = std::make_shared<ZMResultsExecutor>(executor);
    auto channels = factory->createChannels({}, ZUri("https://messaging.example.com/v1/Conversations"),
                                            ZUri("https://messaging.example.com/v1/Me"), nullptr, nullptr, results, "ID");
    // The casts check that the factory makes the real ZMChannels and ZMChannel behind the returned
    // pointers. ASSERT stops the test here, before the objects are used further down.
    ASSERT_TRUE(std::dynamic_pointer_cast<ZMChannels>(channels));
    auto channel = factory->createChannel({}, ZUri("https://messaging.example.com/v1/Conversations/CH1"),
                                          ZUri("https://messaging.example.com/v1/Me/Conversations/CH1"), nullptr,
                                          nullptr, channels, results);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZMChannel>(channel));
    // Without a client a conversation reports the default limits, from this factory.
    EXPECT_EQ(channel->getConversationLimits()->getMediaAttachmentsCountLimit(), 10);
}

// Its requester's answers age on the executor's clock, not the wall's: on a
// manual clock an entry lives until that clock passes the cache interval.
TEST_F(ZMObjectsFactoryTest, TheRequestersCacheAgesOnTheExecutorsClock) {
    auto tessel = std::make_shared<FakeTesselService>(executor);
    auto messaging = std::make_shared<MessagingService>(tessel->tesselService());
    // Requests are routed by host, so the messaging service has to be registered under the host
    // its links use.
    tessel->addService(messaging->host(), messaging);
    MessagingConversation conversation;
    conversation.sid = "CH1";
    conversation.participants = {"me"};
    MessagingEntry entry;
    entry.status = "joined";
    messaging->addConversation(conversation, entry);
    auto plexwire = TestPlexwire::attach(tessel);
    auto client = std::make_shared<RecordingClient>(executor, plexwire);
    const nlohmann::json links = messaging->configuration()["links"];
    const auto link = [&](const char* name) { return ZUri(links[name].get<std::string>()); };
    // The 5 is the cache interval in seconds, which the reads below straddle.
    auto requester = factory->createHTTPRequester(client, plexwire, link("conversations"), link("my_conversations"),
                                                  link("users"), link("messages_receipts"), 5,
                                                  std::make_shared<ZMResultsExecutor>(executor));
    int answered = 0;
    // Moves the clock, asks for the same conversation and runs the work due, then returns how many
    // GETs the service has seen for it in total. A result that does not grow therefore means the
    // answer came from the cache.
    const auto read = [&](std::chrono::milliseconds after) {
        executor->advance(after);
        requester->requestPublicChannelEntry("CH1", [&](std::shared_ptr<IZMResult> result, auto) {
            // Adds 1 for a success and 0 for a failure, so cached answers are counted along with
            // fetched ones.
            answered += result->isSuccessful();
        });
        executor->runPending();
        return messaging->getCount(messaging->conversationUrl("CH1"));
    };
    // The reads fall at 0, 4 and 6 seconds. The entry fetched at 0 is still valid at 4, so the
    // count stays 1; at 6 it is older than 5 seconds and a second GET follows. All three reads are
    // answered.
    EXPECT_EQ(read(std::chrono::seconds(0)), 1u);
    EXPECT_EQ(read(std::chrono::seconds(4)), 1u);
    EXPECT_EQ(read(std::chrono::seconds(2)), 2u);
    EXPECT_EQ(answered, 3);
    requester->shutdown();
}

// The second shutdown must not reach the sync client again. A map wrapper asked for afterwards is
// still made, so callers get no null, but it opens nothing.
TEST_F(ZMObjectsFactoryTest, ShutdownStopsTheSyncClientOnceAndLaterWrappersGetNone) {
    factory->shutdown();
    factory->shutdown();
    EXPECT_EQ(syncClient->shutdowns.load(), 1);
    EXPECT_EQ(syncClient->lastTimeout.load(), 0);
    auto map = factory->createDataMap("my.map", executor, std::weak_ptr<IZMDataMapObserver>());
    EXPECT_TRUE(map);
    EXPECT_THAT(syncClient->opens, IsEmpty());
}

// Wrappers made on other threads while the factory shuts down (for the thread sanitizer).
TEST_F(ZMObjectsFactoryTest, ShutdownRacesNoWrapperCreation) {
    // Holds the threads back until all four exist, so that their work overlaps the shutdown
    // instead of ending before it.
    std::atomic<bool> go{false};
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t) {
        makers.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            // The wrappers are discarded unchecked: each of the 200 may be made before or after
            // the shutdown, and either is acceptable.
            for (int i = 0; i < 50; ++i) factory->createDataMap("m", executor, std::weak_ptr<IZMDataMapObserver>());
        });
    }
    go.store(true);
    factory->shutdown();
    // The threads use go and the factory by reference, so they must be joined before the test body
    // ends.
    for (auto& thread : makers) thread.join();
    EXPECT_EQ(syncClient->shutdowns.load(), 1);
}

}  // namespace
}  // namespace qrx::testing
