/*
 * Checks the result object handed to callbacks: when it counts as successful, how it prints, and
 * how it is made from a code, from another result or from a ZErrorInfo. Success depends on the
 * status alone, so the error cases check that a failure carrying a 2xx status is not passed on
 * with it.
 */
#include "messaging/data/ZMResult.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace qrx {
namespace {

std::string textOf(const IZMResult& result) {
    std::ostringstream stream;
    printResult(stream, result);
    return stream.str();
}

TEST(ZMResultTest, SuccessIsAStatusWithin200To299Alone) {
    struct Case {
        int32_t status;
        int32_t code;
        bool successful;
    };
    // Both ends of the range, 200 and 299, count as success and their neighbours 199 and 300 do
    // not. 204 with code 5 shows that a nonzero code does not turn a success into a failure.
    for (const Case c : {Case{0, 0, false}, Case{204, 5, true}, Case{200, 0, true}, Case{299, 0, true},
                         Case{199, 0, false}, Case{300, 0, false}, Case{-1, 0, false}, Case{101, 101, false}}) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.code));
        EXPECT_EQ(ZMResult(c.status, c.code, "").isSuccessful(), c.successful);
    }
}

// The order is code, status, message, separated by single spaces. A zero status leaves its place
// empty but keeps both spaces, so code 7 with message "x" prints as "7  x"; an empty message
// leaves a trailing space.
TEST(ZMResultTest, TextFormLeavesOutAZeroStatus) {
    EXPECT_EQ(textOf(*makeResult(200)), "200 200 ");
    EXPECT_EQ(textOf(*makeResult(102)), "102 102 ");
    EXPECT_EQ(textOf(ZMResult(0, 7, "x")), "7  x");
    EXPECT_EQ(textOf(ZMResult(500, 500, "Client initialisation timeout")), "500 500 Client initialisation timeout");
    std::ostringstream stream;
    stream << ZMResult(404, 20404, "gone");
    EXPECT_EQ(stream.str(), "20404 404 gone");
}

TEST(ZMResultTest, MadeFromACodeOrCopied) {
    const auto result = makeResult(101);
    EXPECT_EQ(result->getStatus(), 101);
    EXPECT_EQ(result->getCode(), 101);
    EXPECT_TRUE(result->getMessage().empty());
    const ZMResult original(409, 50400, "conflict");
    const auto copy = makeResultCopy(original);
    EXPECT_EQ(copy->getStatus(), 409);
    EXPECT_EQ(copy->getCode(), 50400);
    EXPECT_EQ(copy->getMessage(), "conflict");
}

TEST(ZMResultTest, ErrorResultNeverReadsAsSuccess) {
    struct Case {
        ZErrorInfo error;
        int32_t status;
    };
    const auto cause = std::make_shared<const ZErrorInfo>(0, 1, "inner");
    // Status 202 and 299 become 0, because isSuccessful would otherwise report success; 404 and
    // 503 stay as they are. Code and message are carried over in each case, and the nested cause
    // does not replace the outer values.
    for (const Case& c : {
             Case{ZErrorInfo(404, 0, "Not Found", cause), 404},
             Case{ZErrorInfo(0, 7, "x"), 0},
             Case{ZErrorInfo(503, 20003, "Service Unavailable"), 503},
             // An unrecovered mutation conflict: a 2xx status, failed by its code alone.
             Case{ZErrorInfo(202, 1, "https://aim.zelkor.com/v1/Conversations/CH1"), 0},
             Case{ZErrorInfo(299, 5, "late"), 0},
         }) {
        SCOPED_TRACE(toString(c.error));
        const auto result = makeErrorResult(c.error);
        EXPECT_EQ(result->getStatus(), c.status);
        EXPECT_EQ(result->getCode(), c.error.code);
        EXPECT_EQ(result->getMessage(), c.error.message);
        EXPECT_FALSE(result->isSuccessful());
    }
}

}  // namespace
}  // namespace qrx
