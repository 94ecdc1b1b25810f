/*
 * Builds a ConsumptionReportCommand for several read indexes and compares the JSON body of its
 * request, read back from the input stream, with the expected text.
 */
#include <gtest/gtest.h>

#include "commands/ConsumptionReportCommand.h"

namespace qrx {
namespace {

TEST(ConsumptionReportCommandTest, Bodies) {
    struct Case {
        optional<int64_t> index;
        const char* expected;
    };
    // An empty index is still sent, as an explicit null, so it differs from index 0. The case 1 <<
    // 40 = 1099511627776 shows that the value isn't cut to 32 bits.
    for (const Case c : {Case{0, R"({"last_read_message_index":0})"}, Case{{}, R"({"last_read_message_index":null})"},
                         Case{int64_t(1) << 40, R"({"last_read_message_index":1099511627776})"},
                         Case{17, R"({"last_read_message_index":17})"}}) {
        SCOPED_TRACE(c.expected);
        ConsumptionReportCommand<UserConversationInfo> command(
            {}, ZUri("https://aim.zelkor.com/v1/Users/alice/Conversations/CH1"), std::chrono::milliseconds(90000),
            c.index);
        EXPECT_EQ(command.commandName(), "Consumption Report");
        auto request = command.createRequest();
        std::string body(static_cast<size_t>(request->inputStream().size()), '\0');
        request->inputStream().read(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(body, c.expected);
        EXPECT_EQ(request->method(), 0);
    }
}

}  // namespace
}  // namespace qrx
