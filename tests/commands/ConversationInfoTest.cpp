/*
 * Feeds small JSON records to the two conversation record types and checks which fields they need
 * and which they tolerate. The sid and the sync object name are strict where a wrong type is
 * concerned, while a bad unread count is dropped without an error.
 */
#include <gtest/gtest.h>

#include "commands/ConversationInfo.h"
#include "commands/UserConversationInfo.h"

namespace qrx {
namespace {

TEST(ConversationInfoTest, SidAndSyncObject) {
    struct Case {
        const char* json;
        const char* sid;
    };
    for (const Case c : {
             // With both keys present "sid" wins, so the result is CH1. "conversation_sid" is the
             // fallback, and with neither key the sid is empty rather than an error.
             Case{R"({"sid":"CH1","conversation_sid":"CH2","sync_objects":{"conversation":"MP1"}})", "CH1"},
             Case{R"({"conversation_sid":"CH2","sync_objects":{"conversation":"MP1"}})", "CH2"},
             Case{R"({"sync_objects":{"conversation":"MP1"}})", ""},
         }) {
        SCOPED_TRACE(c.json);
        ConversationInfo info(nlohmann::json::parse(c.json));
        EXPECT_EQ(info.sid, c.sid);
        EXPECT_EQ(info.syncObjectName, "MP1");
    }
}

TEST(ConversationInfoTest, MissingOrMistypedSyncObjectRaises) {
    for (const char* json :
         {R"({"sid":"CH1"})", R"({"sid":"CH1","sync_objects":{}})",
          R"({"sid":"CH1","sync_objects":{"conversation":5}})", R"({"sid":7,"sync_objects":{"conversation":"MP1"}})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(ConversationInfo(nlohmann::json::parse(json)), nlohmann::json::exception);
    }
}

TEST(UserConversationInfoTest, UnreadCountOnlyWhenAnInteger) {
    struct Case {
        const char* count;
        optional<int32_t> expected;
    };
    // Anything but an integer that fits int32_t leaves the count empty: 2.5, the text "4", null,
    // and 3000000000, which is above 2147483647. Zero and negative counts are kept as values.
    for (const Case c : {Case{"3", 3}, Case{"0", 0}, Case{"-1", -1}, Case{"2.5", {}}, Case{"\"4\"", {}},
                         Case{"null", {}}, Case{"3000000000", {}}}) {
        SCOPED_TRACE(c.count);
        const std::string json = std::string(R"({"sid":"CH1","sync_objects":{"conversation":"MP1"},)") +
                                 R"("unread_messages_count":)" + c.count + "}";
        UserConversationInfo info(nlohmann::json::parse(json));
        EXPECT_EQ(info.sid, "CH1");
        EXPECT_EQ(info.unreadMessagesCount, c.expected);
    }
    EXPECT_FALSE(
        UserConversationInfo(nlohmann::json::parse(R"({"sync_objects":{"conversation":"MP1"}})")).unreadMessagesCount);
}

}  // namespace
}  // namespace qrx
