#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "sync/core/ZSCoreDataActivity.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/RecordingExecutor.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

using testing::FakeTesselService;
using Reply = FakeTesselService::Reply;

class FakeTesselServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<ZNHttpRequest> request(const std::string& body = "{}") {
        ZNHttpHeaders headers;
        return ZSCoreDataActivity::createRequest(ZNHttpMethod::PUT, ZUri("https://t.example/v3/Maps/MP1"), body,
                                                 headers);
    }

    std::shared_ptr<testing::RecordingExecutor> executor = std::make_shared<testing::RecordingExecutor>(2);
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    IZNHttpTransport& transport = *service;
};

TEST_F(FakeTesselServiceTest, AcceptsTheExpectedRequestAndReplies) {
    service->enqueue(Reply::respond(200, R"({"ok":1})", {{"ETag", "3"}}),
                     FakeTesselService::Expected{ZNHttpMethod::PUT, "https://t.example/v3/Maps/MP1", "{}"});
    auto sent = request();
    auto result = transport.sendRequest(sent).get();
    ASSERT_TRUE(result.isSuccessful());
    EXPECT_EQ(result.value->statusCode, 200);
    EXPECT_EQ(result.value->headers.find("ETag")->second, "3");
    EXPECT_EQ(std::string(result.value->payload->data(), result.value->payload->size()), R"({"ok":1})");
    ASSERT_EQ(service->sent().size(), 1u);
    EXPECT_EQ(service->sent()[0].body, "{}");
}

TEST_F(FakeTesselServiceTest, ReportsRequestsThatDifferFromTheScript) {
    service->enqueue(Reply::never(),
                     FakeTesselService::Expected{ZNHttpMethod::PUT, "https://t.example/v3/Lists", std::string("{}")});
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(request()), "https://t.example/v3/Lists");
    service->enqueue(Reply::never(), FakeTesselService::Expected{ZNHttpMethod::PUT, "https://t.example/v3/Maps/MP1",
                                                                 std::string("[]")});
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(request()), "[]");
    auto bare = makeHttpRequest(ZUri("https://t.example/x"), ZNHttpMethod::GET,
                                {{"Content-Type", "application/json; charset=utf-8"}}, std::nullopt, nullptr);
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(bare), "has no Zelkor-Request-Id");
    auto wrongType =
        makeHttpRequest(ZUri("https://t.example/x"), ZNHttpMethod::GET,
                        {{"Zelkor-Request-Id", "RQ0123456789abcdef0123456789abcdef"}, {"Content-Type", "text/plain"}},
                        std::nullopt, nullptr);
    EXPECT_NONFATAL_FAILURE(transport.sendRequest(wrongType), "text/plain");
}

TEST_F(FakeTesselServiceTest, FailsRaisesAndWithdraws) {
    service->enqueue(Reply::fail(ZErrorInfo(0, 6, "lost")));
    service->enqueue(Reply::raising());
    auto failed = transport.sendRequest(request()).get();
    EXPECT_EQ(failed.code, 6);
    EXPECT_THROW(transport.sendRequest(request()).get(), std::runtime_error);
    auto held = transport.sendRequest(request());
    held.cancel();
    EXPECT_EQ(service->cancelCount(), 1u);
    ASSERT_TRUE(service->completeHeld(Reply::respond(204)));
    EXPECT_EQ(held.get().value->statusCode, 204);
    EXPECT_FALSE(service->completeHeld(Reply::respond(204)));
}

TEST_F(FakeTesselServiceTest, RepliesThatNeverCameBreakWhenTheServiceGoes) {
    auto held = transport.sendRequest(request());
    service.reset();
    EXPECT_THROW(held.get(), std::future_error);
}

}  // namespace
}  // namespace qrx
