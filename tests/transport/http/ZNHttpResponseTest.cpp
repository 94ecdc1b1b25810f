/*
 * Checks how a transport's result becomes the response that callers see. The conversion takes the
 * status line and headers from the transport's reply and the body from the request's output
 * buffer, so both must be passed in together. On failure it forwards the error and drops the
 * reply. Building a response also logs its body, which the last test reads back from captured log
 * lines.
 */
#include "transport/http/ZNHttpResponse.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/LogCapture.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

using TransportResult = ZOperationResult<std::shared_ptr<IZNHttpResponse>>;

std::shared_ptr<ZNHttpRequest> makeRequest() {
    return makeHttpRequest(ZUri("https://host/path"), ZNHttpMethod::GET, {}, std::nullopt, nullptr);
}

// Message, cause and reply are filled in whatever the status, so a test can tell whether the
// conversion removes the parts that do not belong in its outcome.
TransportResult transportResult(int32_t status, int32_t code, int statusCode = 200) {
    TransportResult result(ZErrorInfo(status, code, "message", std::make_shared<ZErrorInfo>(0, 1, "cause")));
    result.value = std::make_shared<IZNHttpResponse>(statusCode, "text", ZNHttpHeaders{{"h", "v"}});
    return result;
}

TEST(MakeHttpResponse, SuccessCarriesNoErrorAndTheReplyBuffer) {
    // Two forms of success, one with the HTTP code as status and one with zero. Both must come out
    // with status 0, leaving the HTTP code in value->statusCode alone.
    for (auto [status, statusCode] : {std::pair{204, 204}, std::pair{0, 200}}) {
        auto request = makeRequest();
        const auto result = makeHttpResponse(transportResult(status, 0, statusCode), *request);
        EXPECT_TRUE(result.isSuccessful());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.code, 0);
        EXPECT_TRUE(result.message.empty());
        EXPECT_EQ(result.cause, nullptr);
        ASSERT_NE(result.value, nullptr);
        EXPECT_EQ(result.value->statusCode, statusCode);
        EXPECT_EQ(result.value->status, "text");
        EXPECT_EQ(result.value->headers.count("h"), 1u);
        EXPECT_EQ(result.value->payload, request->outputStream().payload());
        // Nothing was written to the request, so the payload is present but empty, not null.
        EXPECT_EQ(result.value->payload->size(), 0u);
    }
}

// The pair 200/7 shows that a good HTTP status does not rescue a record with an error code.
TEST(MakeHttpResponse, FailureKeepsTheErrorAndHasNoResponse) {
    for (auto [status, code] : {std::pair{404, 0}, std::pair{200, 7}}) {
        const TransportResult failed = transportResult(status, code);
        const auto result = makeHttpResponse(failed, *makeRequest());
        EXPECT_FALSE(result.isSuccessful());
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.code, code);
        EXPECT_EQ(result.message, "message");
        EXPECT_EQ(result.cause, failed.cause);
        EXPECT_EQ(result.value, nullptr);
    }
}

// The default result counts as successful but has no reply to convert. It is refused with an
// exception instead of yielding a success with a null value.
TEST(MakeHttpResponse, SuccessWithoutResponseIsRefused) {
    EXPECT_THROW(makeHttpResponse(TransportResult(), *makeRequest()), std::logic_error);
}

TEST(ZNHttpResponse, SharesTheBodyItWasGivenAndLogsIt) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    auto body = makeStringPayload("{\"a\":1}");
    const ZNHttpResponse response(IZNHttpResponse(201, "Created", {}), body);
    // A null body is accepted and logged as an empty payload, so logging must not dereference it.
    const ZNHttpResponse empty(IZNHttpResponse(204, "No Content", {}), nullptr);
    capture.sync();
    EXPECT_EQ(response.payload, body);
    EXPECT_EQ(response.statusCode, 201);
    const auto texts = capture.texts();
    // Exactly one log line per constructed response, in construction order, which the indexes
    // below rely on.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Http HttpResponse.ctor | payload '{\"a\":1}'"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Http HttpResponse.ctor | payload ''"), std::string::npos) << texts[1];
}

}  // namespace
}  // namespace qrx
