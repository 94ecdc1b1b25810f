/*
 * Checks ZMUserDescriptor, which reads one user entry from JSON and can fetch the full user
 * through a client. The fake client records each fetch with its arguments and callback, so a test
 * can inspect the request first and then answer it by hand. Other tests cover entries without
 * usable JSON and a client that is gone.
 */
#include "messaging/data/ZMUserDescriptor.h"

#include <gtest/gtest.h>

#include "messaging/data/ZMResult.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using testing::FakeClientInternal;

std::shared_ptr<ZMJson> json(const char* text) { return std::make_shared<ZMJson>(text); }

TEST(ZMUserDescriptorTest, ReadsTheUserEntry) {
    // is_notifiable is the string "true", not a boolean, and therefore reads as false. The map
    // name sits one level down, inside sync_objects.
    const ZMUserDescriptor user(json(R"({"identity":"alice","friendly_name":"Alice","attributes":"{}",
        "is_online":true,"is_notifiable":"true","sync_objects":{"user_info_map":"MPu"}})"),
                                {});
    EXPECT_EQ(user.getIdentity(), "alice");
    EXPECT_EQ(user.getFriendlyName(), "Alice");
    EXPECT_EQ(user.getAttributes(), "{}");
    EXPECT_TRUE(user.isOnline());
    EXPECT_FALSE(user.isNotifiable());
    EXPECT_EQ(user.getUserInfoMap(), "MPu");
}

TEST(ZMUserDescriptorTest, UserInfoMapNeedsTheSyncObjectsObject) {
    // The name is found only as a string inside a sync_objects object. No such key, a string in
    // its place, a number as the name, or the name at the top level each give an empty string.
    for (const char* text : {R"({"identity":"alice"})", R"({"sync_objects":"MPu"})",
                             R"({"sync_objects":{"user_info_map":7}})", R"({"user_info_map":"MPu"})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ZMUserDescriptor(json(text), {}).getUserInfoMap(), "");
    }
}

TEST(ZMUserDescriptorTest, GetUserAsksTheClientWithIdentityAndMap) {
    auto client = std::make_shared<FakeClientInternal>();
    const ZMUserDescriptor user(json(R"({"identity":"bob","sync_objects":{"user_info_map":"MPb"}})"), client);
    int answered = 0;
    user.getUser([&](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMUser>) {
        EXPECT_TRUE(result->isSuccessful());
        ++answered;
    });
    ASSERT_EQ(client->fetches.size(), 1u);
    EXPECT_EQ(client->fetches[0].identity, "bob");
    EXPECT_EQ(client->fetches[0].userInfoMapName, "MPb");
    EXPECT_EQ(answered, 0);  // the client answers, not the descriptor
    // Invoking the recorded callback reaches the caller's lambda, which shows that getUser passed
    // it on. The user may be null here because the lambda looks only at the result.
    client->fetches[0].callback(makeResult(200), nullptr);
    EXPECT_EQ(answered, 1);
}

TEST(ZMUserDescriptorTest, WithoutClientNothingIsAsked) {
    auto client = std::make_shared<FakeClientInternal>();
    const ZMUserDescriptor user(json(R"({"identity":"bob"})"), client);
    // Drops the test's reference before the call. getUser then returns without invoking the
    // callback, not even with an error, so a caller cannot count on an answer.
    client.reset();
    bool called = false;
    user.getUser([&](std::shared_ptr<IZMResult>, std::shared_ptr<IZMUser>) { called = true; });
    EXPECT_FALSE(called);
}

TEST(ZMUserDescriptorTest, WithoutJsonLogsAndGivesDefaults) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    auto client = std::make_shared<FakeClientInternal>();
    // A null JSON pointer is accepted: construction logs the error and the getters return empty
    // strings and false.
    const ZMUserDescriptor user(nullptr, client);
    capture.sync();
    EXPECT_TRUE(capture.contains("Chat VRT | user list entry: error parsing json"));
    EXPECT_EQ(user.getIdentity(), "");
    EXPECT_FALSE(user.isOnline());
    EXPECT_EQ(user.getUserInfoMap(), "");
}

}  // namespace
}  // namespace qrx
