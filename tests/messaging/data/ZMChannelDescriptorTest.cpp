/*
 * Checks how one entry of the conversation list is turned into typed values, chiefly what happens
 * when keys are missing, null, misspelt or of the wrong type. Most tests are tables of JSON texts:
 * each row builds a new descriptor through entry and compares its getters with the expected
 * values. Where two spellings of a key exist, presence decides which is read, not whether its
 * value is usable. The state and missing JSON tests also inspect the log.
 */
#include "messaging/data/ZMChannelDescriptor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using testing::LogCapture;
using testing::ScopedLogger;

// Parses the text into a fresh ZMJson for each call, so rows share no state. The fallback sid is
// empty unless the test is about it.
ZMChannelDescriptor entry(const char* json, std::string fallbackSid = "") {
    return ZMChannelDescriptor(std::make_shared<ZMJson>(json), std::move(fallbackSid));
}

TEST(ZMChannelDescriptorTest, SidIsTheFirstKeyPresentThenTheFallback) {
    struct Case {
        const char* json;
        const char* fallback;
        const char* sid;
    };
    // Both conversation_sid and channel_sid win over sid. The fallback serves only when no sid key
    // exists: a null conversation_sid gives empty text, although both "CH1" and "CHf" were at
    // hand.
    for (const Case c : {
             Case{R"({"sid":"CH1","conversation_sid":"CH2"})", "", "CH2"},
             Case{R"({"sid":"CH1","channel_sid":"CH3"})", "", "CH3"},
             Case{R"({"sid":"CH1"})", "CHf", "CH1"},
             Case{R"({"conversation_sid":null,"sid":"CH1"})", "CHf", ""},  // present, whatever its value
             Case{R"({"friendly_name":"x"})", "CHf", "CHf"},
             Case{R"({"friendly_name":"x"})", "", ""},
         }) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(entry(c.json, c.fallback).getSid(), c.sid);
    }
}

TEST(ZMChannelDescriptorTest, SnakeCaseKeyWinsWheneverPresent) {
    struct Case {
        const char* json;
        ZMNotificationLevel level;
        int64_t lastRead;
    };
    // A null last_read_message_index hides the older key's 5 and gives -1. Numeric text is
    // converted, "12" to 12, and a fraction is cut, 7.9 to 7, but "x7" gives -1. Levels match by
    // exact case, so "Muted" is Default.
    for (const Case c : {
             Case{R"({"notification_level":"muted"})", ZMNotificationLevelMuted, -1},
             Case{R"({"notificationLevel":"muted","lastConsumedMessageIndex":5})", ZMNotificationLevelMuted, 5},
             Case{R"({"notification_level":"Muted"})", ZMNotificationLevelDefault, -1},
             Case{R"({"notification_level":null,"notificationLevel":"muted"})", ZMNotificationLevelDefault, -1},
             Case{R"({"last_read_message_index":null,"lastConsumedMessageIndex":5})", ZMNotificationLevelDefault, -1},
             Case{R"({"last_read_message_index":"12","lastConsumedMessageIndex":5})", ZMNotificationLevelDefault, 12},
             Case{R"({"last_read_message_index":7.9})", ZMNotificationLevelDefault, 7},
             Case{R"({"last_read_message_index":"x7"})", ZMNotificationLevelDefault, -1},
         }) {
        SCOPED_TRACE(c.json);
        const ZMChannelDescriptor descriptor = entry(c.json);
        EXPECT_EQ(descriptor.getNotificationLevel(), c.level);
        EXPECT_EQ(descriptor.getLastReadMessageIndex(), c.lastRead);
    }
}

// Participants and messages are unsigned and use 0 for unusable values, so -1 must not wrap to a
// huge count. Unread is optional, which keeps "not known" apart from a real zero.
TEST(ZMChannelDescriptorTest, CountsAndMappedTexts) {
    struct Case {
        const char* json;
        uint32_t participants;
        uint32_t messages;
        optional<int64_t> unread;
        int32_t status;
        int32_t type;
    };
    // Unread counts are 64 bits wide: 5000000000 survives, while 1.5 is not whole and gives no
    // value. Numeric text is refused for messages, "4" giving 0, unlike the read index above.
    // Status falls back to 2 and type to 1 for missing or wrongly cased words.
    for (const Case& c : {
             Case{R"({"participants_count":3,"messages_count":10,"unread_messages_count":2,
                      "status":"joined","type":"public"})",
                  3, 10, 2, 1, 0},
             Case{R"({"participants_count":-1,"messages_count":"4","unread_messages_count":null,
                      "status":"invited","type":"private"})",
                  0, 0, {}, 0, 1},
             Case{R"({"unread_messages_count":5000000000,"status":"Joined","type":"Public"})", 0, 0, 5000000000, 2, 1},
             Case{R"({"participants_count":4294967296,"unread_messages_count":1.5})", 0, 0, {}, 2, 1},
         }) {
        SCOPED_TRACE(c.json);
        const ZMChannelDescriptor descriptor = entry(c.json);
        EXPECT_EQ(descriptor.getParticipantsCount(), c.participants);
        EXPECT_EQ(descriptor.getMessagesCount(), c.messages);
        EXPECT_EQ(descriptor.getUnreadMessagesCount(), c.unread);
        EXPECT_EQ(descriptor.getStatus(), c.status);
        EXPECT_EQ(descriptor.getType(), c.type);
    }
}

// Attributes stay the escaped text they arrived as and are not parsed, and dates are not checked,
// so "yesterday" passes through. A value that is not text, such as the number 5, reads as empty.
TEST(ZMChannelDescriptorTest, TextsAreReadAsTheyStand) {
    const ZMChannelDescriptor descriptor = entry(
        R"({"friendly_name":"Team","attributes":"{\"a\":1}","unique_name":"team","date_updated":"2020-01-02T03:04:05Z",
            "date_created":"yesterday","created_by":"alice"})");
    EXPECT_EQ(descriptor.getFriendlyName(), "Team");
    EXPECT_EQ(descriptor.getAttributes(), "{\"a\":1}");
    EXPECT_EQ(descriptor.getUniqueName(), "team");
    EXPECT_EQ(descriptor.getDateUpdated(), "2020-01-02T03:04:05Z");
    EXPECT_EQ(descriptor.getDateCreated(), "yesterday");
    EXPECT_EQ(descriptor.getCreatedBy(), "alice");
    EXPECT_EQ(entry(R"({"friendly_name":5})").getFriendlyName(), "");
}

TEST(ZMChannelDescriptorTest, SyncObjectNameFromEitherForm) {
    struct Case {
        const char* json;
        const char* name;
    };
    // Once sync_objects is present, the channel key is no longer consulted, even if sync_objects
    // is plain text or has no conversation in it.
    for (const Case c : {
             Case{R"({"sync_objects":{"conversation":"MP1"},"channel":"CHdoc"})", "MP1"},
             Case{R"({"channel":"CHdoc"})", "CHdoc"},
             Case{R"({"sync_objects":"MP1","channel":"CHdoc"})", ""},
             Case{R"({"sync_objects":{},"channel":"CHdoc"})", ""},
             Case{R"({})", ""},
         }) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(entry(c.json).getSyncObjectName(), c.name);
    }
}

// State and date are judged separately: an unknown state still keeps its valid date, and a known
// state survives a missing date.
TEST(ZMChannelDescriptorTest, StateAndItsDateFromTheStateObject) {
    struct Case {
        const char* json;
        int32_t state;
        optional<int64_t> date;
        const char* warning;  // empty: none
    };
    // The fraction .999 is dropped, not rounded, giving 1577934245. The 2038 row is one second
    // past the largest signed 32-bit value, 2147483647, so a narrower type would break it. A date
    // without the final Z gives no value. When state is not an object, defaults come back without
    // a warning.
    for (const Case c : {
             Case{R"({"state":{"current":"active","dateUpdated":"2020-01-02T03:04:05.999Z"}})", 1, 1577934245, ""},
             Case{R"({"state":{"current":"inactive"}})", 2, {}, "Expect 'Z' postfix"},
             Case{R"({"state":{"current":"closed","dateUpdated":"2038-01-19T03:14:08Z"}})", 3, 2147483648, ""},
             Case{R"({"state":{"current":"archived","dateUpdated":"2020-01-02T03:04:05"}})", 0, {},
                  "unknown channel state: archived"},
             Case{R"({"state":{"current":"Active","dateUpdated":"2020-01-02T03:04:05Z"}})", 0, 1577934245,
                  "unknown channel state: Active"},
             Case{R"({"state":{}})", 0, {}, "unknown channel state: "},
             Case{R"({"state":"active","dateUpdated":"2020-01-02T03:04:05Z"})", 0, {}, ""},
             Case{R"({})", 0, {}, ""},
         }) {
        SCOPED_TRACE(c.json);
        // Set up before the descriptor exists, so that lines written by the constructor as well as
        // by the getters are caught.
        LogCapture capture;
        ScopedLogger logger(0);
        const ZMChannelDescriptor descriptor = entry(c.json);
        EXPECT_EQ(descriptor.getState(), c.state);
        EXPECT_EQ(descriptor.getStateDateUpdated(), c.date);
        capture.sync();
        // An empty warning demands a silent log. Otherwise one matching line is enough, since a
        // row such as "archived" has both a bad state and a bad date.
        if (*c.warning == '\0') {
            EXPECT_TRUE(capture.entries().empty());
        } else {
            EXPECT_TRUE(capture.contains(c.warning));
        }
    }
}

TEST(ZMChannelDescriptorTest, WithoutJsonLogsAndGivesDefaults) {
    LogCapture capture;
    ScopedLogger logger(0);
    const ZMChannelDescriptor descriptor(nullptr, "CH9");
    capture.sync();
    // Must stop the test on failure, because the next lines index the first entry. The getters
    // have not run yet, so this one line comes from the constructor.
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_NE(capture.texts()[0].find("Chat VRT | channel list entry: error parsing json"), std::string::npos)
        << capture.texts()[0];
    EXPECT_EQ(capture.entries()[0].priority, platform::LogPriority::Error);
    // The fallback sid works without JSON too, and the other values equal those of an entry whose
    // keys are missing.
    EXPECT_EQ(descriptor.getSid(), "CH9");
    EXPECT_EQ(descriptor.getLastReadMessageIndex(), -1);
    EXPECT_EQ(descriptor.getStatus(), 2);
    EXPECT_FALSE(descriptor.getUnreadMessagesCount());
}

}  // namespace
}  // namespace qrx
