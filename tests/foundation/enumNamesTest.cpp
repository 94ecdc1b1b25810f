/*
 * Conversation types, statuses, notification levels and states are converted from text to number,
 * and all but the state back again, with unknown input falling back to a fixed result. Tables put
 * one input through several conversions side by side, so a word known to one is also shown to be
 * unknown to the others. Where logging matters, a LogCapture and a ScopedLogger are set up before
 * the call, and the capture is synced before it is read.
 */
#include "foundation/enumNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::ScopedLogger;

// The fallbacks are type 1, status 2, level 0 and state 0. "muted" gives 1, 2, 1, 0: only the
// level knows the word.
struct FromTextCase {
    const char* text;
    int32_t type;
    int32_t status;
    int32_t level;
    int32_t state;
};

// Every text through every text-to-value conversion; only the state logs its fallback.
TEST(EnumNames, TextToValue) {
    const FromTextCase cases[] = {
        {"public", 0, 2, 0, 0},   {"private", 1, 2, 0, 0}, {"Public", 1, 2, 0, 0},
        {"invited", 1, 0, 0, 0},  {"joined", 1, 1, 0, 0},  {"JOINED", 1, 2, 0, 0},
        {"muted", 1, 2, 1, 0},    {"Muted", 1, 2, 0, 0},   {"default", 1, 2, 0, 0},
        {"active", 1, 2, 0, 1},   {"inactive", 1, 2, 0, 2}, {"closed", 1, 2, 0, 3},
        {"archived", 1, 2, 0, 0}, {"", 1, 2, 0, 0},        {"active ", 1, 2, 0, 0},
    };
    for (const FromTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(conversationTypeFromString(c.text), c.type);
        EXPECT_EQ(conversationStatusFromString(c.text), c.status);
        EXPECT_EQ(notificationLevelFromString(c.text), c.level);

        // Made anew for each row, so that lines logged for an earlier text are not counted.
        LogCapture capture;
        ScopedLogger logger(0);
        EXPECT_EQ(conversationStateFromString(c.text), c.state);
        capture.sync();
        if (c.state == 0) {
            EXPECT_THAT(capture.texts(),
                        ElementsAre(std::string("     | Chat VRT | unknown channel state: ") + c.text));
        } else {
            EXPECT_THAT(capture.texts(), IsEmpty());
        }
    }
}

TEST(EnumNames, UnknownStateIsLoggedAsAWarning) {
    LogCapture capture;
    ScopedLogger logger(3);
    conversationStateFromString("archived");
    capture.sync();
    // An ASSERT, because the next line indexes the first entry.
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].priority, platform::LogPriority::Warn);
}

struct ToTextCase {
    int32_t value;
    const char* type;
    const char* status;
    const char* level;
};

// Values out of range, such as 3 and -1, still give a text: only the status has a word of its own
// for them, while type and level reuse a known one.
TEST(EnumNames, ValueToText) {
    const ToTextCase cases[] = {
        {0, "public", "invited", "default"},
        {1, "private", "joined", "muted"},
        {2, "private", "not participating", "default"},
        {3, "private", "UNKNOWN", "default"},
        {-1, "private", "UNKNOWN", "default"},
    };
    for (const ToTextCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(conversationTypeToString(c.value), c.type);
        EXPECT_EQ(conversationStatusToString(c.value), c.status);
        EXPECT_EQ(notificationLevelToString(c.value), c.level);
    }
}

// Limited to known values because the fallbacks do not come back: level 2 prints "default", which
// reads as 0.
TEST(EnumNames, KnownWordsRoundTrip) {
    for (int32_t type : {0, 1}) {
        EXPECT_EQ(conversationTypeFromString(std::string(conversationTypeToString(type))), type);
    }
    for (int32_t status : {0, 1, 2}) {
        EXPECT_EQ(conversationStatusFromString(std::string(conversationStatusToString(status))), status);
    }
    for (int32_t level : {0, 1}) {
        EXPECT_EQ(notificationLevelFromString(std::string(notificationLevelToString(level))), level);
    }
}

}  // namespace
}  // namespace qrx
