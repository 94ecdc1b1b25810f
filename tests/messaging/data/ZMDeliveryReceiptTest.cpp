#include "messaging/data/ZMDeliveryReceipt.h"

#include <gtest/gtest.h>

#include <string>

namespace qrx {
namespace {

ZMDeliveryReceipt receipt(const std::string& json) { return ZMDeliveryReceipt(std::make_shared<ZMJson>(json)); }

TEST(ZMDeliveryReceiptTest, StatusMapsTheFiveWordsExactly) {
    struct Case {
        const char* status;
        ZMDeliveryStatus expected;
    };
    for (const Case c : {Case{"\"read\"", ZMDeliveryStatusRead}, Case{"\"undelivered\"", ZMDeliveryStatusUndelivered},
                         Case{"\"delivered\"", ZMDeliveryStatusDelivered}, Case{"\"failed\"", ZMDeliveryStatusFailed},
                         Case{"\"sent\"", ZMDeliveryStatusSent}, Case{"\"queued\"", ZMDeliveryStatusUnknown},
                         Case{"\"READ\"", ZMDeliveryStatusUnknown}, Case{"0", ZMDeliveryStatusUnknown}}) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(receipt(std::string(R"({"status":)") + c.status + "}").getStatus(), c.expected);
    }
    EXPECT_EQ(receipt("{}").getStatus(), ZMDeliveryStatusUnknown);
}

TEST(ZMDeliveryReceiptTest, DatesAreSecondsOf64Bits) {
    struct Case {
        const char* date;
        optional<int64_t> seconds;
    };
    for (const Case c : {Case{"2020-01-02T03:04:05Z", 1577934245}, Case{"2020-01-02T03:04:05.999Z", 1577934245},
                         Case{"2038-01-19T03:14:08Z", 2147483648}, Case{"2020-01-02T03:04:05", {}},
                         Case{"", {}}}) {
        SCOPED_TRACE(c.date);
        const ZMDeliveryReceipt r = receipt(std::string(R"({"date_created":")") + c.date + R"(","date_updated":")" +
                                            c.date + R"("})");
        EXPECT_EQ(r.getDateCreated(), c.seconds);
        EXPECT_EQ(r.getDateUpdated(), c.seconds);
    }
    EXPECT_FALSE(receipt(R"({"date_created":1577934245})").getDateCreated());
}

TEST(ZMDeliveryReceiptTest, SidsAndErrorCode) {
    const ZMDeliveryReceipt r = receipt(R"({"sid":"DY1","message_sid":"IM1","conversation_sid":"CH1",
        "channel_message_sid":"SM1","participant_sid":"MB1","error_code":30007})");
    EXPECT_EQ(r.getSid(), "DY1");
    EXPECT_EQ(r.getMessageSid(), "IM1");
    EXPECT_EQ(r.getConversationSid(), "CH1");
    EXPECT_EQ(r.getChannelMessageSid(), "SM1");
    EXPECT_EQ(r.getParticipantSid(), "MB1");
    EXPECT_EQ(r.getErrorCode(), 30007u);
    EXPECT_EQ(receipt(R"({"error_code":-1})").getErrorCode(), 0u);
    EXPECT_EQ(ZMDeliveryReceipt(nullptr).getSid(), "");
}

}  // namespace
}  // namespace qrx
