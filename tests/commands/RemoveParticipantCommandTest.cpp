/*
 * Checks that the command's name, method, URL, headers and empty body follow from its constructor
 * arguments and its own mutation id.
 */
#include <gtest/gtest.h>

#include "commands/RemoveParticipantCommand.h"

namespace qrx {
namespace {

TEST(RemoveParticipantCommandTest, DeletesTheParticipantBySidWithTheMutationIdAlone) {
    // The space and the slash in the sid become %20 and %2F, so the slash cannot open a further
    // path segment.
    RemoveParticipantCommand command({}, ZUri("https://messaging.example.com/v1/Conversations/CH1/Participants"),
                                     std::chrono::milliseconds(90000), "MB 1/x");
    EXPECT_EQ(command.commandName(), "Remove Participant");
    auto request = command.createRequest();
    EXPECT_EQ(request->method(), 3);
    // The sid is one segment, whatever it holds.
    EXPECT_EQ(request->url().toString(), "https://messaging.example.com/v1/Conversations/CH1/Participants/MB%201%2Fx");
    EXPECT_EQ(request->headers(), (ZNHttpHeaders{{"X-Zelkor-Mutation-Id", command.getMutationId()}}));
    EXPECT_EQ(request->inputStream().size(), 0);
}

}  // namespace
}  // namespace qrx
