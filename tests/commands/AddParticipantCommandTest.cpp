/*
 * Checks the request an add-participant command builds: its name, method, address, mutation id
 * header and exact JSON body, for a table of participants, without sending anything.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/AddParticipantCommand.h"

namespace qrx {
namespace {

// Sizes the string from the stream first, so one read takes the whole body.
std::string bodyOf(ZNHttpRequest& request) {
    std::string body(static_cast<size_t>(request.inputStream().size()), '\0');
    request.inputStream().read(body.data(), static_cast<int>(body.size()));
    return body;
}

TEST(AddParticipantCommandTest, ChatParticipantsGoByIdentityAndOthersByTheirBindingAttributesOnlyWhenSet) {
    struct Case {
        ParticipantToAdd participant;
        optional<std::string> roleSid;
        const char* name;
        const char* body;
    };
    // Bodies can be compared as exact text because nlohmann::json writes object keys in sorted
    // order. Attributes travel as a string, not as nested JSON, so {"a":1} comes out with escaped
    // quotes, and an empty attributes text or an unset role leaves its key out.
    const Case cases[] = {
        {{1, "alice", "+1555", "+1666", ""}, {}, "Add chat participant", R"({"identity":"alice"})"},
        {{1, "alice", "", "", R"({"a":1})"}, {}, "Add chat participant",
         R"({"attributes":"{\"a\":1}","identity":"alice"})"},
        {{2, "alice", "+1555", "+1666", ""}, {}, "Add non-chat participant",
         R"({"messaging_binding":{"address":"+1555","proxy_address":"+1666"}})"},
        // Both addresses go even when empty; any type but 1 is non-chat.
        {{0, "", "", "", "{}"}, {}, "Add non-chat participant",
         R"({"attributes":"{}","messaging_binding":{"address":"","proxy_address":""}})"},
        {{1, "bob", "", "", ""}, std::string("RL1"), "Add chat participant", R"({"identity":"bob","role_sid":"RL1"})"},
    };
    const ZUri url("https://messaging.example.com/v1/Conversations/CH1/Participants");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The empty executor is enough here, as the test stops at createRequest and executes
        // nothing.
        AddParticipantCommand<ParticipantInfo> command({}, url, std::chrono::milliseconds(90000), c.roleSid,
                                                       c.participant);
        EXPECT_EQ(command.commandName(), c.name);
        auto request = command.createRequest();
        EXPECT_EQ(request->method(), 0);
        EXPECT_EQ(request->url().toString(), url.toString());
        EXPECT_EQ(bodyOf(*request), c.body);
        EXPECT_EQ(request->headers().count("X-Zelkor-Mutation-Id"), 1u);
    }
}

}  // namespace
}  // namespace qrx
