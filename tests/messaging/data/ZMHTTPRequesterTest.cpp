#include "messaging/data/ZMHTTPRequester.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messaging/data/IZMChannelDescriptor.h"
#include "messaging/data/IZMDeliveryReceipt.h"
#include "messaging/data/IZMUserDescriptor.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/messaging/data/requesterConfig.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/messaging/MessagingService.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using testing::FakeClientInternal;
using testing::FakeTesselService;
using testing::ManualExecutor;
using testing::MessagingConversation;
using testing::MessagingEntry;
using testing::MessagingRouteId;
using testing::MessagingScripted;
using testing::MessagingService;
using testing::TestPlexwire;
using ::testing::ElementsAre;

constexpr int64_t kSecond = 1000000000;

// A result as the callbacks saw it.
struct Seen {
    std::string what;
    int32_t status;
    int32_t code;
    std::string message;
    std::shared_ptr<IZMResult> result;
};

class ZMHTTPRequesterTest : public ::testing::Test {
protected:
    ZMHTTPRequesterTest() {
        fake->addService(messaging->host(), messaging);
        messaging->addUser({"alice", "Alice"});
        messaging->addUser({"bob", "Bob"});
        MessagingConversation general;
        general.sid = "CH1";
        general.friendlyName = "General";
        general.participants = {"me", "alice"};
        messaging->addConversation(general, MessagingEntry{"joined", "default", 3, 4});
        messaging->addReceipt("CH1", "IM1", {{"sid", "DR1"}, {"message_sid", "IM1"}, {"status", "read"}});
    }

    std::shared_ptr<ZMHTTPRequester> make(std::string receiptsPattern = {}) {
        ZMHTTPRequesterConfig config = testing::requesterConfig(*messaging, 5, results);
        if (!receiptsPattern.empty()) config.deliveryReceiptsPattern = ZUri(receiptsPattern);
        config.clock = [this] { return now; };
        return std::make_shared<ZMHTTPRequester>(nullptr, client, plexwire, std::move(config));
    }

    ZMCallback<optional<int32_t>> intCallback(const std::string& what) {
        return [this, what](std::shared_ptr<IZMResult> result, optional<int32_t> value) {
            record(what + (value ? "=" + std::to_string(*value) : "=none"), result);
        };
    }
    ZMCallback<std::shared_ptr<IZMChannelDescriptor>> channelCallback(const std::string& what) {
        return [this, what](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMChannelDescriptor> channel) {
            record(what + "=" + (channel ? channel->getSid() : "null"), result);
        };
    }
    ZMCallback<std::shared_ptr<IZMUserDescriptor>> userCallback(const std::string& what) {
        return [this, what](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUserDescriptor> user) {
            users.push_back(user);
            record(what + "=" + (user ? user->getIdentity() : "null"), result);
        };
    }
    template <typename Item>
    ZMCallback<std::string, std::list<std::shared_ptr<Item>>> pageCallback(const std::string& what) {
        return [this, what](std::shared_ptr<IZMResult> result, std::string next,
                            std::list<std::shared_ptr<Item>> items) {
            record(what + " next=" + next + " items=" + std::to_string(items.size()), result);
        };
    }

    void record(std::string what, std::shared_ptr<IZMResult> result) {
        seen.push_back({std::move(what), result->getStatus(), result->getCode(), result->getMessage(), result});
    }
    std::vector<std::string> whats() const {
        std::vector<std::string> out;
        for (const Seen& s : seen) out.push_back(s.what);
        return out;
    }

    int64_t now = 1000 * kSecond;
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeTesselService> fake = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(fake->tesselService());
    std::shared_ptr<TestPlexwire> plexwire = TestPlexwire::attach(fake);
    std::shared_ptr<FakeClientInternal> client = std::make_shared<FakeClientInternal>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<ZMHTTPRequester> requester = make();
    std::vector<Seen> seen;
    std::vector<std::shared_ptr<IZMUserDescriptor>> users;
};

TEST_F(ZMHTTPRequesterTest, AnAttributeAndAnEntryReadWhileItsGetIsUnderWayShareIt) {
    requester->requestPublicChannelIntAttribute("participants_count", "CH1", intCallback("count"));
    requester->requestPublicChannelEntry("CH1", channelCallback("entry"));
    EXPECT_TRUE(seen.empty());
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("count=2", "entry=CH1"));
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(messaging->getCount(messaging->conversationUrl("CH1")), 1u);

    // From the cache, still later and never on the caller's stack.
    requester->requestPublicChannelIntAttribute("messages_count", "CH1", intCallback("messages"));
    EXPECT_EQ(seen.size(), 2u);
    executor->runPending();
    EXPECT_EQ(seen.back().what, "messages=0");
    EXPECT_EQ(seen.back().code, 200);
    EXPECT_EQ(messaging->getCount(messaging->conversationUrl("CH1")), 1u);
}

TEST_F(ZMHTTPRequesterTest, PublicAndUserReadsOfOneConversationAreTwoGets) {
    requester->requestPublicChannelIntAttribute("unread_messages_count", "CH1", intCallback("public"));
    requester->requestUserChannelIntAttribute("unread_messages_count", "CH1", intCallback("user"));
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("public=none", "user=4"));
    EXPECT_EQ(messaging->getCount(messaging->conversationUrl("CH1")), 1u);
    EXPECT_EQ(messaging->getCount(messaging->userConversationUrl("CH1")), 1u);
}

TEST_F(ZMHTTPRequesterTest, ThreeReadsOfOneUserAreOneGetAndThreeAnswersInOrder) {
    requester->requestUser("alice", userCallback("1"));
    requester->requestUser("alice", userCallback("2"));
    requester->requestUser("alice", userCallback("3"));
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("1=alice", "2=alice", "3=alice"));
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::User), 1u);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0], users[1]);
    EXPECT_EQ(users[1], users[2]);
    EXPECT_NE(seen[0].result, seen[1].result);
    EXPECT_NE(seen[1].result, seen[2].result);
}

TEST_F(ZMHTTPRequesterTest, PagesAreReadAndCachedPerTokenAndSid) {
    requester->requestUserChannelList("", pageCallback<IZMChannelDescriptor>("channels"));
    requester->requestUserList("", "CH1", pageCallback<IZMUserDescriptor>("members"));
    requester->requestUserList("", "", pageCallback<IZMUserDescriptor>("everyone"));
    requester->requestDeliveryReceiptList("", "CH1", "IM1", pageCallback<IZMDeliveryReceipt>("receipts"));
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("channels next= items=1", "members next= items=2", "everyone next= items=3",
                                     "receipts next= items=1"));
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Users), 2u);
    // Again: all from the cache.
    requester->requestUserList("", "CH1", pageCallback<IZMUserDescriptor>("members"));
    requester->requestDeliveryReceiptList("", "CH1", "IM1", pageCallback<IZMDeliveryReceipt>("receipts"));
    executor->runPending();
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Users), 2u);
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Receipts), 1u);
}

// Token "ab" with sid "c" and token "a" with sid "bc" are two pages, not one.
TEST_F(ZMHTTPRequesterTest, PageKeysKeepTokenAndSidApart) {
    EXPECT_NE(ZMHTTPRequester::pageKey("ab", "c"), ZMHTTPRequester::pageKey("a", "bc"));
    EXPECT_NE(ZMHTTPRequester::pageKey("", "abc"), ZMHTTPRequester::pageKey("abc", ""));
    const std::string body = R"({"meta":{"next_token":""},"users":[]})";
    messaging->script(MessagingRouteId::Users, MessagingScripted::respond(200, body));
    messaging->script(MessagingRouteId::Users, MessagingScripted::respond(200, body));
    requester->requestUserList("ab", "c", pageCallback<IZMUserDescriptor>("ab+c"));
    requester->requestUserList("a", "bc", pageCallback<IZMUserDescriptor>("a+bc"));
    executor->runPending();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::Users), 2u);
}

TEST_F(ZMHTTPRequesterTest, WhatAResponseGivesAndWhetherItIsCached) {
    struct Case {
        const char* what;
        MessagingScripted scripted;
        const char* seen;
        int32_t status;
        int32_t code;
        bool cached;
    };
    const std::string ok = R"({"sid":"CH1","unread_messages_count":9})";
    const Case cases[] = {
        {"404 with code and message", MessagingScripted::error(404, 50404, "x"), "n=none", 404, 50404, false},
        {"404 with code 0", MessagingScripted::respond(404, R"({"code":0,"message":"m"})"), "n=none", 404, 404, false},
        {"404 without message", MessagingScripted::respond(404, R"({"code":7})"), "n=none", 404, 404, false},
        {"2xx with a body", MessagingScripted::respond(201, ok), "n=9", 201, 201, true},
        {"2xx without a body", MessagingScripted::respond(200, ""), "n=none", 200, 200, false},
        {"2xx that is not JSON", MessagingScripted::notJson(), "n=none", 200, 200, true},
        {"transport failure", MessagingScripted::fail({0, 7, "gone"}), "n=none", 500, 0, false},
    };
    int sid = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string channel = "CH" + std::to_string(100 + sid++);
        seen.clear();
        messaging->script(MessagingRouteId::UserConversation, c.scripted);
        requester->requestUserChannelIntAttribute("unread_messages_count", channel, intCallback("n"));
        executor->runPending();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].what, c.seen);
        EXPECT_EQ(seen[0].status, c.status);
        EXPECT_EQ(seen[0].code, c.code);
        const size_t gets = messaging->getCount(messaging->userConversationUrl(channel));
        requester->requestUserChannelIntAttribute("unread_messages_count", channel, intCallback("again"));
        executor->runPending();
        EXPECT_EQ(messaging->getCount(messaging->userConversationUrl(channel)), gets + (c.cached ? 0 : 1));
    }
}

std::shared_ptr<ZNHttpResponse> response(int status, const char* statusText, const char* body) {
    return std::make_shared<ZNHttpResponse>(IZNHttpResponse(status, statusText, {}),
                                            body ? makeStringPayload(body) : nullptr);
}

TEST_F(ZMHTTPRequesterTest, ResultFromResponse) {
    struct Case {
        const char* what;
        std::shared_ptr<ZNHttpResponse> response;
        optional<ZErrorInfo> lastError;
        int32_t status;
        int32_t code;
        std::string message;
        bool body;
    };
    const Case cases[] = {
        {"no response, a last error", nullptr, ZErrorInfo(0, 17, "link down"), 500, 17, "link down", false},
        {"no response, no last error", nullptr, {}, 500, 0, "", false},
        {"404 code 0", response(404, "Not Found", R"({"code":0,"message":"m"})"), {}, 404, 404, "Not Found", false},
        {"404 no message", response(404, "Not Found", R"({"code":50404})"), {}, 404, 404, "Not Found", false},
        {"404 code and message", response(404, "Not Found", R"({"code":50404,"message":"x"})"), {}, 404, 50404, "x",
         false},
        {"503 without payload", response(503, "Unavailable", nullptr), {}, 503, 503, "Unavailable", false},
        {"200 body", response(200, "OK", R"({"a":1})"), {}, 200, 200, "OK", true},
        {"204 without payload", response(204, "No Content", nullptr), {}, 204, 204, "No Content", false},
        {"200 empty payload", response(200, "OK", ""), {}, 200, 200, "OK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake->setLastError(c.lastError);
        const auto [result, body] = requester->resultFromResponse(c.response);
        EXPECT_EQ(result->getStatus(), c.status);
        EXPECT_EQ(result->getCode(), c.code);
        EXPECT_EQ(result->getMessage(), c.message);
        EXPECT_EQ(body != nullptr, c.body);
    }
    // The transport gone: no last error to read.
    fake->setLastError(ZErrorInfo(0, 17, "link down"));
    plexwire.reset();
    const auto [result, body] = requester->resultFromResponse(nullptr);
    EXPECT_EQ(result->getCode(), 0);
}

TEST_F(ZMHTTPRequesterTest, APageWithoutMetaHasNoTokenButItsItems) {
    messaging->script(MessagingRouteId::UserConversations,
                      MessagingScripted::respond(200, R"({"conversations":[{"sid":"CH7"},{"sid":"CH8"}]})"));
    requester->requestUserChannelList("", pageCallback<IZMChannelDescriptor>("page"));
    executor->runPending();
    requester->requestUserChannelList("", pageCallback<IZMChannelDescriptor>("cached"));
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("page next= items=2", "cached next= items=2"));
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::UserConversations), 1u);
}

TEST_F(ZMHTTPRequesterTest, AfterShutdownEveryReadIsRefusedLater) {
    requester->shutdown();
    requester->requestPublicChannelIntAttribute("a", "CH1", intCallback("attribute"));
    requester->requestUserChannelIntAttribute("a", "CH1", intCallback("user attribute"));
    requester->requestPublicChannelEntry("CH1", channelCallback("entry"));
    requester->requestUserChannelList("", pageCallback<IZMChannelDescriptor>("channels"));
    requester->requestUserList("", "CH1", pageCallback<IZMUserDescriptor>("users"));
    requester->requestUser("", userCallback("empty identity"));
    requester->requestUser("alice", userCallback("user"));
    requester->requestDeliveryReceiptList("", "CH1", "IM1", pageCallback<IZMDeliveryReceipt>("receipts"));
    EXPECT_TRUE(seen.empty());
    executor->runPending();
    ASSERT_EQ(seen.size(), 8u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.status, 101) << s.what;
        EXPECT_EQ(s.code, 101) << s.what;
    }
    EXPECT_EQ(fake->sentCount(), 0u);
    EXPECT_EQ(messaging->requestCount(MessagingRouteId::User), 0u);
}

TEST_F(ZMHTTPRequesterTest, AnEmptyIdentityIsRefusedWith102) {
    requester->requestUser("", userCallback("empty"));
    EXPECT_TRUE(seen.empty());
    executor->runPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, "empty=null");
    EXPECT_EQ(seen[0].status, 102);
    EXPECT_EQ(seen[0].code, 102);
    EXPECT_EQ(seen[0].message, "Cannot perform user request with empty identity");
}

TEST_F(ZMHTTPRequesterTest, AResponseAfterShutdownAnswersNobody) {
    messaging->script(MessagingRouteId::User, MessagingScripted::heldUntilReleased());
    requester->requestUser("alice", userCallback("waiting"));
    executor->runPending();
    requester->shutdown();
    EXPECT_EQ(messaging->releaseHeld(), 1u);
    executor->runPending();
    requester->requestUser("alice", userCallback("later"));
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("later=null"));
    EXPECT_EQ(seen[0].code, 101);
}

MessagingScripted raising() {
    MessagingScripted scripted;
    scripted.scripted = testing::TesselScripted::raising();
    return scripted;
}

// Whatever ends a GET without a response, its waiting readers are answered
// and the next read sends again.
TEST_F(ZMHTTPRequesterTest, AGetEndingWithoutAResponseAnswersItsReadersAndIsSentAgain) {
    struct Case {
        const char* what;
        MessagingScripted scripted;
        const char* identity;
    };
    const Case cases[] = {
        {"transport failure", MessagingScripted::fail({0, 9, "broken"}), "alice"},
        {"exception in the future", raising(), "bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        fake->setLastError(ZErrorInfo(0, 9, "broken"));
        messaging->script(MessagingRouteId::User, c.scripted);
        requester->requestUser(c.identity, userCallback("1"));
        requester->requestUser(c.identity, userCallback("2"));
        executor->runPending();
        EXPECT_THAT(whats(), ElementsAre("1=null", "2=null"));
        EXPECT_EQ(seen[0].status, 500);
        EXPECT_EQ(seen[0].code, 9);
        EXPECT_EQ(seen[0].message, "broken");
        fake->setLastError({});
        requester->requestUser(c.identity, userCallback("3"));
        executor->runPending();
        EXPECT_EQ(seen.back().what, std::string("3=") + c.identity);
    }
}

TEST_F(ZMHTTPRequesterTest, WithoutATransportReadersAreAnsweredAndNothingWaits) {
    plexwire.reset();
    requester->requestPublicChannelEntry("CH1", channelCallback("1"));
    requester->requestPublicChannelEntry("CH1", channelCallback("2"));
    EXPECT_TRUE(seen.empty());
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("1=null", "2=null"));
    EXPECT_EQ(seen[0].status, 500);
    EXPECT_EQ(seen[0].code, 0);
}

TEST_F(ZMHTTPRequesterTest, AReceiptsPatternOfAnotherFormFailsEveryReceiptsReadUnsent) {
    requester = make(messaging->host() + "/v1/Conversations/%s/Messages/%s/%n");
    requester->requestDeliveryReceiptList("", "CH1", "IM1", pageCallback<IZMDeliveryReceipt>("receipts"));
    executor->runPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, "receipts next= items=0");
    EXPECT_EQ(seen[0].code, ZMHTTPRequester::kBadReceiptsPatternCode);
    EXPECT_EQ(seen[0].message, ZMHTTPRequester::kBadReceiptsPatternMessage);
    EXPECT_EQ(fake->sentCount(), 0u);
}

TEST_F(ZMHTTPRequesterTest, UpdatingTheChannelCacheChangesTheCachedEntryOnly) {
    requester->requestUserChannelIntAttribute("unread_messages_count", "CH1", intCallback("read"));
    executor->runPending();
    requester->updateChannelCache("CH1", 11);
    requester->requestUserChannelIntAttribute("unread_messages_count", "CH1", intCallback("set"));
    requester->updateChannelCache("CH1", std::nullopt);
    executor->runPending();
    requester->requestUserChannelIntAttribute("unread_messages_count", "CH1", intCallback("cleared"));
    executor->runPending();
    EXPECT_THAT(whats(), ElementsAre("read=4", "set=11", "cleared=none"));
    EXPECT_EQ(messaging->getCount(messaging->userConversationUrl("CH1")), 1u);

    // Absent, and expired: nothing is made, nothing fails.
    requester->updateChannelCache("CH9", 1);
    now += 5 * kSecond;
    requester->updateChannelCache("CH1", 2);
    requester->requestUserChannelIntAttribute("unread_messages_count", "CH1", intCallback("fresh"));
    executor->runPending();
    EXPECT_EQ(seen.back().what, "fresh=4");
    EXPECT_EQ(messaging->getCount(messaging->userConversationUrl("CH1")), 2u);
}

TEST_F(ZMHTTPRequesterTest, LoggedLinksCarryNoUserInformation) {
    testing::ScopedLogger logger(0);
    testing::LogCapture log;
    requester = make("https://reader:s3cret@messaging.example.com/v1/Conversations/%s/Messages/%s/Receipts");
    log.sync();
    EXPECT_TRUE(log.contains("delivery receipts pattern: https://messaging.example.com/v1/Conversations/%s"));
    EXPECT_FALSE(log.contains("s3cret"));
}

}  // namespace
}  // namespace qrx
