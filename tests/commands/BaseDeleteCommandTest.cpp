/*
 * Tests how a delete command judges its reply. checkReply is fed ready-made retrier results and
 * must yield the status, code and message, plus a warning in the log where one is due; a last test
 * runs a whole delete through a scripted transport. Success goes by the HTTP status, so the body
 * of a 2xx reply is not parsed.
 */
#include <gtest/gtest.h>

#include "commands/BaseDeleteCommand.h"
#include "foundation/ThreadedExecutor.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScriptedTransport.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

using Result = CommandRetrier::Result;

Result reply(int status, const std::string& body, const std::string& statusText) {
    return Result(std::make_shared<ZNHttpResponse>(IZNHttpResponse(status, statusText, {}), makeStringPayload(body)));
}

TEST(BaseDeleteCommandTest, ReplyCheck) {
    struct Case {
        const char* name;
        Result input;
        int32_t status;
        int32_t code;
        const char* message;
        const char* warning;
        // Text that must not be logged; it shows that the body of a successful reply was not even
        // looked into.
        const char* absent;
    };
    // An error body's own fields replace those of the HTTP reply: code 20404 with status 404 gives
    // [404:20404]. Without a status in the body the code stands in for it, so both become 20404. A
    // body claiming status 200 on a 500 reply leaves the status at 500, so the failure is kept.
    const Case cases[] = {
        {"failed transport", Result(ZErrorInfo(0, 3, "Command timeout reached")), 0, 3, "Command timeout reached",
         "[Delete] Request failed: [3] Command timeout reached", nullptr},
        {"no response", Result(), 0, 1, "Empty response", "[Delete] Empty response. ", nullptr},
        {"204 empty", reply(204, "", "No Content"), 204, 0, "No Content", nullptr, "Empty payload"},
        {"200 ignored body", reply(200, "not json", "OK"), 200, 0, "OK", nullptr, "Failed to parse"},
        {"404 error body", reply(404, R"({"code":20404,"message":"gone","status":404})", "Not Found"), 404, 20404,
         "gone", "[Delete] Error returned: [404:20404] gone", nullptr},
        {"404 error body without status", reply(404, R"({"code":20404,"message":"gone"})", "Not Found"), 20404, 20404,
         "gone", nullptr, nullptr},
        {"500 not json", reply(500, "<html>", "Server Error"), 500, 0, "Server Error",
         "Failed to parse JSON payload: ", nullptr},
        // Neither a reply without a status nor an error body naming a 2xx status deletes.
        {"no status", reply(0, "<html>", ""), 0, 1, "", nullptr, nullptr},
        {"500 claiming 200", reply(500, R"({"code":0,"message":"","status":200})", "Server Error"), 500, 0, "",
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so that a warning of one case cannot satisfy the next.
        testing::LogCapture capture;
        testing::ScopedLogger logger(0);
        ZOperationResult<void> result = BaseDeleteCommand::checkReply("Delete", c.input);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        // The logger writes on its own thread, so the capture has to catch up before it is
        // searched.
        capture.sync();
        if (c.warning) {
            EXPECT_TRUE(capture.contains(c.warning));
        }
        if (c.absent) {
            EXPECT_FALSE(capture.contains(c.absent));
        }
    }
}

TEST(BaseDeleteCommandTest, ExecuteDeletes) {
    auto executor = std::make_shared<executors::ThreadedExecutor>(2, "del");
    auto transport = std::make_shared<testing::ScriptedTransport>(executor);
    transport->script(testing::ScriptedTransport::Reply::http(204, "", "No Content"));
    BaseDeleteCommand command(executor, "Delete Message", ZUri("https://aim.zelkor.com/v1/M/IM1"),
                              std::chrono::milliseconds(90000));
    testing::ResultWaiter<ZOperationResult<void>> waiter(command.execute(transport));
    auto result = waiter.wait();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccessful());
    EXPECT_EQ(result->status, 204);
    ASSERT_EQ(transport->sentCount(), 1u);
    EXPECT_EQ(transport->sent()[0].method, 3);
    EXPECT_EQ(transport->sent()[0].url, "https://aim.zelkor.com/v1/M/IM1");
    executor->stop();
}

}  // namespace
}  // namespace qrx
