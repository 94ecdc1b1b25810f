/*
 * Checks that an EditUserCommand sends just the values it was given, to the unchanged user link,
 * with one mutation id header.
 */
#include <gtest/gtest.h>

#include "commands/EditUserCommand.h"

namespace qrx {
namespace {

TEST(EditUserCommandTest, PostsTheGivenValuesWithAMutationId) {
    struct Case {
        optional<std::string> friendlyName;
        optional<std::string> attributes;
        const char* expected;
    };
    // An absent value gets no key at all, which keeps "not changed" apart from "cleared". An empty
    // friendly name is sent as an empty string, but empty attributes are sent as the text "{}", so
    // the two fields clear differently.
    const Case cases[] = {
        {std::string("Alice"), {}, R"({"friendly_name":"Alice"})"},
        {std::string(""), {}, R"({"friendly_name":""})"},
        {{}, std::string(""), R"({"attributes":"{}"})"},
        {{}, std::string(R"({"k":[1]})"), R"({"attributes":"{\"k\":[1]}"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EditUserCommand<UserInfo> command({}, ZUri("https://aim.zelkor.com/v1/Users/alice"),
                                          std::chrono::milliseconds(90000), c.friendlyName, c.attributes);
        EXPECT_EQ(command.commandName(), "Edit User");
        auto request = command.createRequest();
        std::string body(static_cast<size_t>(request->inputStream().size()), '\0');
        request->inputStream().read(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(body, c.expected);
        EXPECT_EQ(request->url().toString(), "https://aim.zelkor.com/v1/Users/alice");
        EXPECT_EQ(request->headers().count("X-Zelkor-Mutation-Id"), 1u);
    }
}

}  // namespace
}  // namespace qrx
