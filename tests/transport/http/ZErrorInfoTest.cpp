/*
 * Pins down how an error record decides between success and failure, how it prints, and how it
 * shares its chain of causes. The central piece is a table of status and code pairs, each run
 * through the plain record and through operation results with and without a value. The remaining
 * tests build small cause chains and follow them through copying, wrapping and conversion to
 * another value type. Causes are held by shared pointer, so many checks compare pointers to prove
 * that a chain is shared rather than cloned.
 */
#include "transport/http/ZErrorInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "transport/http/ZOperationResult.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

// One table row: the inputs for a ZErrorInfo, the expected verdict and, optionally, literal values
// that pin a library constant.
struct SuccessCase {
    // The defaults of 0 and an empty string mean "nothing to pin", so rows about plain statuses
    // can stop after the verdict.
    SuccessCase(int32_t status, int32_t code, std::string message, bool successful, int32_t fixedCode = 0,
                std::string fixedMessage = {})
        : status(status), code(code), message(std::move(message)), successful(successful), fixedCode(fixedCode),
          fixedMessage(std::move(fixedMessage)) {}

    int32_t status;
    int32_t code;
    std::string message;
    bool successful;
    // For an error the library sets itself: the code and text it must have.
    int32_t fixedCode;
    std::string fixedMessage;
};

// The success rule over plain statuses and every error the library sets
// itself, whose codes and texts are checked in the same row.
class SuccessRule : public ::testing::TestWithParam<SuccessCase> {};

// The same error is wrapped in a void result and in a pointer result whose value is left null. All
// three must agree, which shows that a missing value does not turn a success into a failure.
TEST_P(SuccessRule, DependsOnStatusAndCodeOnly) {
    const SuccessCase& c = GetParam();
    const ZErrorInfo error(c.status, c.code, c.message);
    EXPECT_EQ(error.isSuccessful(), c.successful);
    EXPECT_EQ(ZOperationResult<void>(error).isSuccessful(), c.successful);
    EXPECT_EQ(ZOperationResult<std::shared_ptr<int>>(error).isSuccessful(), c.successful);
    // The row's code comes from a named constant and fixedCode is a literal, so renumbering a
    // constant fails here even if the success rule still holds.
    if (c.fixedCode != 0) {
        EXPECT_EQ(c.code, c.fixedCode);
    }
    if (!c.fixedMessage.empty()) {
        EXPECT_EQ(c.message, c.fixedMessage);
    }
}

using namespace error_codes;

// The rows sit on both edges of the accepted range: 200 and 299 succeed, 199 and 300 fail, and 0
// succeeds as "no status". A non-zero code overrides a good status, as in the 204 row with
// kTimeout.
INSTANTIATE_TEST_SUITE_P(
    Table, SuccessRule,
    ::testing::Values(
        SuccessCase{0, 0, "", true}, SuccessCase{204, 0, "", true}, SuccessCase{200, 0, "", true},
        SuccessCase{299, 0, "", true}, SuccessCase{199, 0, "", false}, SuccessCase{300, 0, "", false},
        SuccessCase{200, 1, "", false}, SuccessCase{-1, 0, "", false}, SuccessCase{404, 0, "Not Found", false},
        SuccessCase{500, kTransportFailed, "Java message", false, 1},
        SuccessCase{0, kCancelled, kCancelledMessage, false, 2, "Cancelled by user"},
        SuccessCase{204, kTimeout, kCommandTimeoutMessage, false, 3, "Command timeout reached"},
        SuccessCase{401, kUnauthorized, "expired", false, 5},
        SuccessCase{0, kTransportRetryable, "", false, 6},
        SuccessCase{0, kTransportRetryableLate, "", false, 7},
        SuccessCase{0, kTimeout, kTimeExceededMessage, false, 3, "Time is exceeded"},
        SuccessCase{0, kMaxAttemptsReached, kMaxAttemptsMessage, false, 4, "Max attempts count reached"},
        SuccessCase{0, kEmptyResponse, kEmptyResponseMessage, false, 1, "Empty response"},
        // A mutation conflict is told apart by its status alone.
        SuccessCase{kMutationConflictStatus, 0, "https://host/resource", true},
        SuccessCase{0, kTesselUnreachable, kTesselUnreachableMessage, false, 1401,
                    "Unable to establish connection to Zelkor Tessel service"},
        SuccessCase{0, kClientTerminated, kClientTerminatedMessage, false, 1403, "Client has terminated already"},
        SuccessCase{0, kInvalidUniqueName, kInvalidUniqueNameMessage, false, 54302, "Invalid unique name"},
        SuccessCase{0, kEntityTypeMismatch, kEntityTypeMismatchMessage, false, 1400, "Entity type mismatch"},
        SuccessCase{0, kSubscriptionFailed, std::string(kSubscriptionFailedPrefix) + "reason", false, 20500,
                    "Subscription failed: reason"}));

// A zero status is left out, giving "[1403]", while a non-zero one is printed with its code even
// when that code is zero, giving "[404:0]". An empty record still prints "[0] " with the trailing
// space.
TEST(ZErrorInfoText, OmitsAZeroStatus) {
    EXPECT_EQ(toString(ZErrorInfo(0, 1403, "Client has terminated already")), "[1403] Client has terminated already");
    EXPECT_EQ(toString(ZErrorInfo(404, 0, "Not Found")), "[404:0] Not Found");
    EXPECT_EQ(toString(ZErrorInfo()), "[0] ");
}

// Each cause goes on its own line with no newline after the last. The middle error is built from
// code, message and cause alone, so its status is zero and it prints as "[7]", not "[0:7]".
TEST(ZErrorInfoText, PrintsTheCauseChainOutermostFirst) {
    const ZErrorInfo innermost(503, 6, "Service Unavailable");
    const ZErrorInfo middle(7, "retry", innermost);
    const ZErrorInfo outer(error_codes::kTimeout, error_codes::kTimeExceededMessage, middle);
    EXPECT_EQ(toString(outer), "[3] Time is exceeded\n[7] retry\n[503:6] Service Unavailable");
}

// Copying a record copies the pointer to the cause, not the cause itself.
TEST(ZErrorInfo, CopySharesTheCauseWhichOutlivesTheOriginal) {
    auto original = std::make_unique<ZErrorInfo>(500, 1, "outer", std::make_shared<ZErrorInfo>(0, 2, "inner"));
    const ZErrorInfo copy = *original;
    EXPECT_EQ(copy.cause, original->cause);
    original.reset();
    ASSERT_NE(copy.cause, nullptr);
    EXPECT_EQ(copy.cause->message, "inner");
    // With the original destroyed the copy is the sole owner, so a count above 1 would mean that
    // something else still holds the cause.
    EXPECT_EQ(copy.cause.use_count(), 1);
}

// Wrapping adds one level: previous becomes a new heap object under error, while the "root" below
// it is the same object in both chains. The outer status stays 0 and does not inherit the 404.
TEST(ZErrorInfo, CausedByCopiesThePreviousErrorAndSharesItsCause) {
    const ZErrorInfo previous(404, 6, "first", std::make_shared<ZErrorInfo>(0, 9, "root"));
    const ZErrorInfo error(error_codes::kMaxAttemptsReached, error_codes::kMaxAttemptsMessage, previous);
    EXPECT_EQ(error.status, 0);
    EXPECT_EQ(error.code, 4);
    ASSERT_NE(error.cause, nullptr);
    EXPECT_EQ(error.cause->status, 404);
    EXPECT_EQ(error.cause->code, 6);
    EXPECT_EQ(error.cause->message, "first");
    EXPECT_EQ(error.cause->cause, previous.cause);
}

// The source deliberately holds a value beside its error, to show that conversion drops the value
// and keeps status, code, message and cause.
TEST(ZOperationResult, FailurePassesToAnotherValueTypeWithoutValue) {
    ZOperationResult<std::shared_ptr<std::string>> from(
        ZErrorInfo(500, 8, "boom", std::make_shared<ZErrorInfo>(0, 1, "why")), std::make_shared<std::string>("v"));
    const auto to = makeFailedOperationResult<std::shared_ptr<int>>(from);
    EXPECT_EQ(to.status, 500);
    EXPECT_EQ(to.code, 8);
    EXPECT_EQ(to.message, "boom");
    EXPECT_EQ(to.cause, from.cause);
    EXPECT_EQ(to.value, nullptr);
    // Binding the returned temporary to a const reference keeps it alive until the test ends.
    // Printing it shows that the cause chain survives in the void form too.
    const ZErrorInfo& asError = makeFailedOperationResult<void>(from);
    EXPECT_EQ(toString(asError), "[500:8] boom\n[1] why");
}

// The error part of a success must equal a default record, so callers find no stale message or
// cause beside the value.
TEST(ZOperationResult, SuccessCarriesOnlyTheValue) {
    const auto result = makeSuccessfulOperationResult(std::make_shared<int>(5));
    EXPECT_TRUE(result.isSuccessful());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.message.empty());
    EXPECT_EQ(result.cause, nullptr);
    EXPECT_EQ(*result.value, 5);
}

// Even a cancellation with status 0 gives a filled optional; a zero status must not be taken for
// "no error".
TEST(ZErrorInfo, OptionalFromAnErrorIsEngaged) {
    const auto optional = makeOptionalErrorInfo(ZErrorInfo(0, 2, "Cancelled by user"));
    ASSERT_TRUE(optional.has_value());
    EXPECT_EQ(optional->code, 2);
}

}  // namespace
}  // namespace qrx
