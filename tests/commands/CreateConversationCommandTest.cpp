/*
 * Checks the request a CreateConversationCommand builds from its optional type and its three
 * texts. The parameterized suite passes each CreateCase through makeCommand() and requestBody()
 * and compares the JSON. A separate test covers the parts around the body: the name, method, link
 * and mutation id header.
 */
#include <gtest/gtest.h>

#include "commands/CreateConversationCommand.h"
#include "foundation/constants.h"

namespace qrx {
namespace {

const ZUri kConversationsUrl("https://aim.zelkor.com/v1/Conversations");

struct CreateCase {
    const char* name;
    // Empty leaves the "type" key out of the body altogether; 0 gives "public", and the cases 1
    // and 7 both give "private".
    optional<int32_t> type;
    std::string uniqueName;
    std::string attributes;
    std::string friendlyName;
    std::string expected;
};

class CreateConversationBodyTest : public ::testing::TestWithParam<CreateCase> {};

// The stream's size is taken first, so the string is allocated at full length and one read fills
// it.
std::string requestBody(const BaseCommand& command) {
    auto request = command.createRequest();
    std::string body(static_cast<size_t>(request->inputStream().size()), '\0');
    request->inputStream().read(body.data(), static_cast<int>(body.size()));
    return body;
}

CreateConversationCommand<ConversationInfo> makeCommand(const CreateCase& c) {
    return CreateConversationCommand<ConversationInfo>({}, kConversationsUrl, std::chrono::milliseconds(90000), c.type,
                                                       c.uniqueName, c.attributes, c.friendlyName);
}

TEST_P(CreateConversationBodyTest, Body) {
    const CreateCase& c = GetParam();
    EXPECT_EQ(requestBody(makeCommand(c)), c.expected);
}

// The keys of the expected texts are in alphabetical order because nlohmann::json sorts object
// keys by default. The three texts are sent even when empty. Attributes travel as a JSON string,
// not as a nested object, hence the escaped quotes in the last case.
INSTANTIATE_TEST_SUITE_P(
    Commands, CreateConversationBodyTest,
    ::testing::Values(
        CreateCase{"FriendlyNameOnly", {}, "", "", "Team", R"({"attributes":"","friendly_name":"Team","unique_name":""})"},
        CreateCase{"PublicType", 0, "", "", "", R"({"attributes":"","friendly_name":"","type":"public","unique_name":""})"},
        CreateCase{"PrivateType", 1, "", "", "", R"({"attributes":"","friendly_name":"","type":"private","unique_name":""})"},
        CreateCase{"AnyOtherTypeIsPrivate", 7, "", "", "",
                   R"({"attributes":"","friendly_name":"","type":"private","unique_name":""})"},
        CreateCase{"AttributesStayText", {}, "team", R"({"a":1})", "Team",
                   R"({"attributes":"{\"a\":1}","friendly_name":"Team","unique_name":"team"})"}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

// The link exactly as configured, nothing appended, with a mutation id.
TEST(CreateConversationCommandTest, PostsToTheConversationsLinkWithAMutationId) {
    auto command = makeCommand(CreateCase{"", {}, "", "", "x", ""});
    auto request = command.createRequest();
    EXPECT_EQ(command.commandName(), "Create Conversation");
    EXPECT_EQ(request->method(), static_cast<int16_t>(ZNHttpMethod::POST));
    EXPECT_EQ(request->url().toString(), kConversationsUrl.toString());
    auto id = request->headers().find(messaging::kMutationIdHeader);
    // This has to be a fatal check, since the next line dereferences the iterator.
    ASSERT_NE(id, request->headers().end());
    EXPECT_FALSE(id->second.empty());
}

}  // namespace
}  // namespace qrx
