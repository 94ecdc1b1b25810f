/*
 * Drives the converting overload of sendRequest through a hand-operated transport and checks what
 * its callers get back. Typically a test sends a request, settles the fake's promise with a reply,
 * an error, a ready-made result or an exception, and then reads the converted result with get().
 * The fake remembers a single request and a single promise, so one send has to be settled before
 * the next is made on the same fake. The last test stands apart and covers the ordering of the
 * header map.
 */
#include "transport/http/IZNHttpTransport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/SyncExecutor.h"
#include "foundation/ThreadedExecutor.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

using Result = IZNHttpTransport::Result;

// Completes each request when told to, writing the reply body into the
// request's own output stream first, as a real transport does.
class FakeTransport : public IZNHttpTransport {
public:
    // The executor is held weakly and passed on to each promise, so the fake does not keep it
    // alive; the threaded test holds its own shared_ptr for that.
    explicit FakeTransport(std::weak_ptr<AbstractExecutor> executor) : executor_(std::move(executor)) {}

    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override {
        request_ = std::move(request);
        promise_ = std::make_unique<promise<Result>>(executor_);
        // The callback counts cancellations and leaves the promise unsettled. It captures this, so
        // the fake must outlive any future that may still be cancelled.
        return cancellable_future<Result>(promise_->getFuture(), [this] { ++cancels; });
    }

    // Needs an earlier sendRequest, because request_ and promise_ are null until then. The body
    // goes in before the promise is settled: settling releases the continuation, possibly on
    // another thread, and it must find the buffer complete.
    void reply(int statusCode, const std::string& body) {
        request_->outputStream().write(body.data(), body.size());
        promise_->setValue(Result(std::make_shared<IZNHttpResponse>(statusCode, "OK", ZNHttpHeaders{})));
    }
    void fail(ZErrorInfo error) { promise_->setValue(Result(std::move(error))); }
    // A transport's own result, reply and all.
    void complete(Result result) { promise_->setValue(std::move(result)); }
    void raise() { promise_->setException(std::make_exception_ptr(std::runtime_error("transport broke"))); }

    int cancels = 0;

private:
    std::weak_ptr<AbstractExecutor> executor_;
    std::shared_ptr<IZNHttpRequest> request_;
    std::unique_ptr<promise<Result>> promise_;
};

std::shared_ptr<ZNHttpRequest> makeRequest() {
    return makeHttpRequest(ZUri("https://host/path"), ZNHttpMethod::GET, {}, std::nullopt, nullptr);
}

// Callers hold the interface, through which the converting sendRequest is found.
class IZNHttpTransportTest : public ::testing::Test {
protected:
    FakeTransport fake{executors::Sync::instance()};
    IZNHttpTransport& transport = fake;
};

// The HTTP code and the error status are separate after conversion: a 204 reply gives
// value->statusCode 204 but result.status 0.
TEST_F(IZNHttpTransportTest, SuccessIsAResponseOverTheRequestsReplyBuffer) {
    auto request = makeRequest();
    auto future = transport.sendRequest(request);
    const auto replyBuffer = request->outputStream().payload();
    request.reset();  // the chain keeps the request, and with it the buffer, alive
    fake.reply(204, "body");
    const auto result = future.get();
    ASSERT_TRUE(result.isSuccessful());
    EXPECT_EQ(result.status, 0);
    ASSERT_NE(result.value, nullptr);
    EXPECT_EQ(result.value->statusCode, 204);
    // Compares pointers, so a response holding a copy of the body would fail here even with equal
    // bytes.
    EXPECT_EQ(result.value->payload, replyBuffer);
    EXPECT_EQ(std::string(replyBuffer->data(), replyBuffer->size()), "body");
}

TEST_F(IZNHttpTransportTest, FailurePassesThroughWithoutResponse) {
    auto future = transport.sendRequest(makeRequest());
    fake.fail(ZErrorInfo(404, 0, "Not Found"));
    const auto result = future.get();
    EXPECT_FALSE(result.isSuccessful());
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.message, "Not Found");
    EXPECT_EQ(result.value, nullptr);
}

// A record succeeds when its code is zero and its status is zero or in the 2xx range. The pair
// 204/1 therefore fails despite its status, and 0/7 fails although no HTTP status is set.
TEST_F(IZNHttpTransportTest, OnlyAnErrorFreeRecordBecomesASuccess) {
    struct Case {
        int32_t status;
        int32_t code;
        bool successful;
    };
    for (const Case c : {Case{200, 0, true}, Case{0, 0, true}, Case{0, 7, false}, Case{503, 0, false},
                         Case{204, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.code));
        auto future = transport.sendRequest(makeRequest());
        // Every case carries a reply: a failed record must not pass it on.
        Result reply(ZErrorInfo(c.status, c.code, "text"),
                     std::make_shared<IZNHttpResponse>(c.status == 0 ? 200 : c.status, "text", ZNHttpHeaders{}));
        // Passed as a copy, which leaves reply.value intact for the status code comparison below.
        fake.complete(reply);
        const auto result = future.get();
        EXPECT_EQ(result.isSuccessful(), c.successful);
        if (c.successful) {
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(result.message.empty());
            ASSERT_NE(result.value, nullptr);
            EXPECT_EQ(result.value->statusCode, reply.value->statusCode);
        } else {
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.code, c.code);
            EXPECT_EQ(result.message, "text");
            EXPECT_EQ(result.value, nullptr);
        }
    }
}

// A default Result has status 0 and code 0 and so counts as successful, yet its value is null. The
// conversion throws on that, and the exception is delivered by get() rather than escaping from
// complete().
TEST_F(IZNHttpTransportTest, FailedConversionReachesTheCallerAsItsException) {
    auto future = transport.sendRequest(makeRequest());
    fake.complete(Result());  // success without a reply
    EXPECT_THROW(future.get(), std::logic_error);
}

TEST_F(IZNHttpTransportTest, TransportExceptionReachesTheCaller) {
    auto future = transport.sendRequest(makeRequest());
    fake.raise();
    EXPECT_THROW(future.get(), std::runtime_error);
}

// Cancelling the converted future has to travel back to the callback given to the transport's own
// future, and must arrive exactly once.
TEST_F(IZNHttpTransportTest, CancellingTheResultCancelsTheRequest) {
    auto future = transport.sendRequest(makeRequest());
    future.cancel();
    EXPECT_EQ(fake.cancels, 1);
}

TEST_F(IZNHttpTransportTest, HasNoLastErrorOfItsOwn) {
    EXPECT_FALSE(transport.getLastError().has_value());
}

TEST(IZNHttpTransport, ReplyWrittenOnAnotherThreadIsSeenByTheContinuation) {
    auto executor = std::make_shared<executors::ThreadedExecutor>(2, "http");
    FakeTransport fake(executor);
    IZNHttpTransport& transport = fake;
    auto future = transport.sendRequest(makeRequest());
    std::thread replier([&] { fake.reply(200, std::string(1000, 'r')); });
    const auto result = future.get();
    // Joined before any ASSERT can return early: destroying a joinable std::thread terminates the
    // process, and the thread uses the fake by reference.
    replier.join();
    executor->stop();
    ASSERT_TRUE(result.isSuccessful());
    EXPECT_EQ(result.value->payload->size(), 1000u);
}

// Names are sorted but values are not: the three "b" entries stay as 1, 2, 0, where sorting by
// value would put 0 first.
TEST(ZNHttpHeaders, HeaderMapKeepsEqualNamesInListOrder) {
    const ZNHttpHeaders headers = makeHeaderMap(
        {makeHeader("b", "1"), makeHeader("a", "x"), makeHeader("b", "2"), makeHeader("b", "0")});
    std::vector<ZNHttpHeader> inOrder(headers.begin(), headers.end());
    EXPECT_EQ(inOrder, (std::vector<ZNHttpHeader>{{"a", "x"}, {"b", "1"}, {"b", "2"}, {"b", "0"}}));
    EXPECT_TRUE(makeHeaderMap({}).empty());
}

}  // namespace
}  // namespace qrx
