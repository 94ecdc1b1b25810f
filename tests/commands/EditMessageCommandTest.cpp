/*
 * Checks the body and the Content-Length of an EditMessageCommand for the combinations of a given
 * or absent text and attributes.
 */
#include <gtest/gtest.h>

#include "commands/EditMessageCommand.h"

namespace qrx {
namespace {

TEST(EditMessageCommandTest, Bodies) {
    struct Case {
        optional<std::string> body;
        optional<std::string> attributes;
        const char* expected;
    };
    // Only values that are given get a key. An empty body text is kept as it is, while empty
    // attributes become the text "{}". With neither value the payload stays a JSON null, which is
    // written as the four characters null.
    const Case cases[] = {
        {std::string("new text"), {}, R"({"body":"new text"})"},
        {std::string(""), {}, R"({"body":""})"},
        {{}, std::string(""), R"({"attributes":"{}"})"},
        {{}, std::string(R"({"k":true})"), R"({"attributes":"{\"k\":true}"})"},
        {std::string("b"), std::string("[]"), R"({"attributes":"[]","body":"b"})"},
        {{}, {}, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EditMessageCommand<MessageInfo> command({}, ZUri("https://aim.zelkor.com/v1/Conversations/CH1/Messages/IM1"),
                                                std::chrono::milliseconds(90000), c.body, c.attributes);
        EXPECT_EQ(command.commandName(), "Edit Message");
        auto request = command.createRequest();
        std::string body(static_cast<size_t>(request->inputStream().size()), '\0');
        request->inputStream().read(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(body, c.expected);
        // The header must count the bytes of the written body, so {"body":""} needs 11.
        EXPECT_EQ(request->headers().find("Content-Length")->second, std::to_string(body.size()));
    }
}

}  // namespace
}  // namespace qrx
