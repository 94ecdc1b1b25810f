/*
 * Supplies minimal core objects for the bindings' tests: channels, message and member collections,
 * messages, members and users built on the shared stubs. They add just what the tests vary, namely
 * a fixed status or the channel an object belongs to, and leave the collections' life-cycle calls
 * without effect.
 */
#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMMessageDescriptor.h"
#include "messaging/data/IZMUser.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/IZMessages.h"
#include "tests/messaging/data/StubChannel.h"
#include "tests/messaging/data/StubMember.h"
#include "tests/messaging/data/StubMessage.h"
#include "tests/messaging/data/StubMessages.h"
#include "tests/messaging/data/StubUser.h"

// Core objects whose only use in the bindings' tests is their identity.
namespace chat::testing {

using InertChannel = qrx::testing::StubChannel;

// Works for both collections because they share these virtual functions; Base decides which
// collection it becomes.
template <typename Base>
class InertCollection : public Base {
public:
    void initialize() override {}
    void deinitialize() override {}
    void shutdown(const qrx::ZErrorInfo&) override {}
    int32_t getCollectionState() const override { return 0; }
    // The signal is a member, so the reference is valid for as long as the collection lives.
    qrx::ZMStateChangedSignal& stateChanged() override { return signal_; }

private:
    qrx::ZMStateChangedSignal signal_;
};

// A class of its own rather than an alias, since messages have one more function to override than
// members.
class InertMessages : public InertCollection<qrx::testing::StubMessages> {
public:
    void setListName(const std::string&) override {}
};

using InertMembers = InertCollection<qrx::testing::StubMembers>;

// A conversation with a participation status (0 invited, 1 joined, 2 not participating).
class StatusChannel : public InertChannel {
public:
    explicit StatusChannel(int32_t status) : status_(status) {}
    int32_t getStatus() override { return status_; }

private:
    int32_t status_;
};

// A message or participant of a conversation (or of none).
template <typename Base>
class InConversation : public Base {
public:
    // Without an argument the object belongs to no conversation and getChannel returns null.
    // Otherwise the shared pointer keeps the channel alive as long as the object.
    explicit InConversation(std::shared_ptr<qrx::IZMChannel> channel = nullptr) : channel_(std::move(channel)) {}
    std::shared_ptr<qrx::IZMChannel> getChannel() const override { return channel_; }

private:
    std::shared_ptr<qrx::IZMChannel> channel_;
};

class ConversationMessage : public InConversation<qrx::testing::StubMessage> {
public:
    using InConversation::InConversation;
};
using InertMessage = ConversationMessage;

using ConversationMember = InConversation<qrx::testing::StubMember>;

using InertUser = qrx::testing::StubUser;

}  // namespace chat::testing
