/*
 * Checks that an EditParticipantCommand posts its attributes as one JSON string to the given link,
 * along with one mutation id header.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/EditParticipantCommand.h"

namespace qrx {
namespace {

TEST(EditParticipantCommandTest, PostsTheAttributesAsATextClearedOnesAsAnEmptyObject) {
    // The attributes aren't parsed on the way: "not json" goes out unchanged, and the quotes in
    // {"k":[1]} are escaped because the whole text becomes a string value. Only an empty text is
    // replaced, by "{}".
    const struct {
        const char* attributes;
        const char* body;
    } cases[] = {
        {"", R"({"attributes":"{}"})"},
        {R"({"k":[1]})", R"({"attributes":"{\"k\":[1]}"})"},
        {"not json", R"({"attributes":"not json"})"},
    };
    const ZUri url("https://messaging.example.com/v1/Conversations/CH1/Participants/MB1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EditParticipantCommand<ParticipantInfo> command({}, url, std::chrono::milliseconds(90000), c.attributes);
        EXPECT_EQ(command.commandName(), "Edit Participant");
        auto request = command.createRequest();
        EXPECT_EQ(request->method(), 0);
        EXPECT_EQ(request->url().toString(), url.toString());
        std::string body(static_cast<size_t>(request->inputStream().size()), '\0');
        request->inputStream().read(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(request->headers().count("X-Zelkor-Mutation-Id"), 1u);
    }
}

}  // namespace
}  // namespace qrx
