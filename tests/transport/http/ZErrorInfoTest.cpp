#include "transport/http/ZErrorInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "transport/http/ZOperationResult.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

struct SuccessCase {
    int32_t status;
    int32_t code;
    std::string message;
    bool successful;
};

// The success rule, and every error the library sets itself (its code and
// text as the library spells them), in one table.
class SuccessRule : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(SuccessRule, DependsOnStatusAndCodeOnly) {
    const SuccessCase& c = GetParam();
    const ZErrorInfo error(c.status, c.code, c.message);
    EXPECT_EQ(error.isSuccessful(), c.successful);
    EXPECT_EQ(ZOperationResult<void>(error).isSuccessful(), c.successful);
    EXPECT_EQ(ZOperationResult<std::shared_ptr<int>>(error).isSuccessful(), c.successful);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SuccessRule,
    ::testing::Values(
        SuccessCase{0, 0, "", true}, SuccessCase{204, 0, "", true}, SuccessCase{200, 0, "", true},
        SuccessCase{299, 0, "", true}, SuccessCase{199, 0, "", false}, SuccessCase{300, 0, "", false},
        SuccessCase{200, 1, "", false}, SuccessCase{-1, 0, "", false},
        SuccessCase{0, error_codes::kTransportFailed, "Java message", false},
        SuccessCase{0, error_codes::kCancelled, error_codes::kCancelledMessage, false},
        SuccessCase{204, error_codes::kTimeout, error_codes::kCommandTimeoutMessage, false},
        SuccessCase{401, error_codes::kUnauthorized, "expired", false},
        SuccessCase{0, error_codes::kTimeout, error_codes::kTimeExceededMessage, false},
        SuccessCase{0, error_codes::kMaxAttemptsReached, error_codes::kMaxAttemptsMessage, false},
        SuccessCase{0, error_codes::kEmptyResponse, error_codes::kEmptyResponseMessage, false},
        SuccessCase{404, 0, "Not Found", false},
        SuccessCase{error_codes::kMutationConflictStatus, 0, "https://host/resource", true},
        SuccessCase{0, error_codes::kTesselUnreachable, error_codes::kTesselUnreachableMessage, false},
        SuccessCase{0, error_codes::kClientTerminated, error_codes::kClientTerminatedMessage, false},
        SuccessCase{0, error_codes::kInvalidUniqueName, error_codes::kInvalidUniqueNameMessage, false},
        SuccessCase{0, error_codes::kEntityTypeMismatch, error_codes::kEntityTypeMismatchMessage, false},
        SuccessCase{0, error_codes::kSubscriptionFailed, "Subscription failed: reason", false},
        SuccessCase{0, error_codes::kTransportRetryable, "", false},
        SuccessCase{0, error_codes::kTransportRetryableLate, "", false}));

TEST(ErrorCodes, HaveTheirFixedValuesAndTexts) {
    EXPECT_EQ(error_codes::kTransportFailed, 1);
    EXPECT_EQ(error_codes::kCancelled, 2);
    EXPECT_EQ(error_codes::kTimeout, 3);
    EXPECT_EQ(error_codes::kMaxAttemptsReached, 4);
    EXPECT_EQ(error_codes::kUnauthorized, 5);
    EXPECT_EQ(error_codes::kTransportRetryable, 6);
    EXPECT_EQ(error_codes::kTransportRetryableLate, 7);
    EXPECT_EQ(error_codes::kEmptyResponse, 1);
    EXPECT_EQ(error_codes::kEntityTypeMismatch, 1400);
    EXPECT_EQ(error_codes::kTesselUnreachable, 1401);
    EXPECT_EQ(error_codes::kClientTerminated, 1403);
    EXPECT_EQ(error_codes::kSubscriptionFailed, 20500);
    EXPECT_EQ(error_codes::kInvalidUniqueName, 54302);
    EXPECT_STREQ(error_codes::kCancelledMessage, "Cancelled by user");
    EXPECT_STREQ(error_codes::kCommandTimeoutMessage, "Command timeout reached");
    EXPECT_STREQ(error_codes::kTimeExceededMessage, "Time is exceeded");
    EXPECT_STREQ(error_codes::kMaxAttemptsMessage, "Max attempts count reached");
    EXPECT_STREQ(error_codes::kEmptyResponseMessage, "Empty response");
    EXPECT_STREQ(error_codes::kTesselUnreachableMessage, "Unable to establish connection to Zelkor Tessel service");
    EXPECT_STREQ(error_codes::kClientTerminatedMessage, "Client has terminated already");
    EXPECT_STREQ(error_codes::kInvalidUniqueNameMessage, "Invalid unique name");
    EXPECT_STREQ(error_codes::kEntityTypeMismatchMessage, "Entity type mismatch");
    EXPECT_STREQ(error_codes::kSubscriptionFailedPrefix, "Subscription failed: ");
}

TEST(ZErrorInfoText, OmitsAZeroStatus) {
    EXPECT_EQ(toString(ZErrorInfo(0, 1403, "Client has terminated already")), "[1403] Client has terminated already");
    EXPECT_EQ(toString(ZErrorInfo(404, 0, "Not Found")), "[404:0] Not Found");
    EXPECT_EQ(toString(ZErrorInfo()), "[0] ");
}

TEST(ZErrorInfoText, PrintsTheCauseChainOutermostFirst) {
    const ZErrorInfo innermost(503, 6, "Service Unavailable");
    const ZErrorInfo middle(7, "retry", innermost);
    const ZErrorInfo outer(error_codes::kTimeout, error_codes::kTimeExceededMessage, middle);
    EXPECT_EQ(toString(outer), "[3] Time is exceeded\n[7] retry\n[503:6] Service Unavailable");
}

TEST(ZErrorInfo, CopySharesTheCauseWhichOutlivesTheOriginal) {
    auto original = std::make_unique<ZErrorInfo>(500, 1, "outer", std::make_shared<ZErrorInfo>(0, 2, "inner"));
    const ZErrorInfo copy = *original;
    EXPECT_EQ(copy.cause, original->cause);
    original.reset();
    ASSERT_NE(copy.cause, nullptr);
    EXPECT_EQ(copy.cause->message, "inner");
    EXPECT_EQ(copy.cause.use_count(), 1);
}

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

TEST(ZOperationResult, FailurePassesToAnotherValueTypeWithoutValue) {
    ZOperationResult<std::shared_ptr<std::string>> from(
        ZErrorInfo(500, 8, "boom", std::make_shared<ZErrorInfo>(0, 1, "why")), std::make_shared<std::string>("v"));
    const auto to = makeFailedOperationResult<std::shared_ptr<int>>(from);
    EXPECT_EQ(to.status, 500);
    EXPECT_EQ(to.code, 8);
    EXPECT_EQ(to.message, "boom");
    EXPECT_EQ(to.cause, from.cause);
    EXPECT_EQ(to.value, nullptr);
    const ZErrorInfo& asError = makeFailedOperationResult<void>(from);
    EXPECT_EQ(toString(asError), "[500:8] boom\n[1] why");
}

TEST(ZOperationResult, SuccessCarriesOnlyTheValue) {
    const auto result = makeSuccessfulOperationResult(std::make_shared<int>(5));
    EXPECT_TRUE(result.isSuccessful());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.message.empty());
    EXPECT_EQ(result.cause, nullptr);
    EXPECT_EQ(*result.value, 5);
}

TEST(ZErrorInfo, OptionalFromAnErrorIsEngaged) {
    const auto optional = makeOptionalErrorInfo(ZErrorInfo(0, 2, "Cancelled by user"));
    ASSERT_TRUE(optional.has_value());
    EXPECT_EQ(optional->code, 2);
}

}  // namespace
}  // namespace qrx
