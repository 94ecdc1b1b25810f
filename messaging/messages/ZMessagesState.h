#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ZMState.h"
#include "messaging/data/IZMessages.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class ZMessages;

// What the message collection hands to its current state. Until shutdown
// every state serves the calls the same way; the states differ in how they
// take initialize and a list error.
class ZMessagesState : public ZMState {
public:
    using MessagesCallback = IZMessages::MessagesCallback;
    using MessageCallback = IZMessages::MessageCallback;

    explicit ZMessagesState(ZMessages* messages) : messages_(messages) {}

    virtual void initialize(const std::string& /*listName*/) {}
    virtual void onListError() {}
    virtual void shutdown(const ZErrorInfo& error);
    virtual void deinitialize();
    virtual void queryDone(const std::vector<int64_t>& indexes, int requestId);
    virtual void sendMessage(const IZMessageOptions& options, MessageCallback callback);
    virtual void removeMessage(std::shared_ptr<IZMessage> message, ZMResultCallback callback);
    virtual void getMessagesBefore(MessagesCallback callback, int64_t index, uint32_t count);
    virtual void getMessagesAfter(MessagesCallback callback, int64_t index, uint32_t count);
    virtual void getLastMessages(MessagesCallback callback, uint32_t count);

protected:
    ZMessages* const messages_;
};

class ZMessagesStateNotInitialized : public ZMessagesState {
public:
    using ZMessagesState::ZMessagesState;
    void initialize(const std::string& listName) override;
};

class ZMessagesStateInitializing : public ZMessagesState {
public:
    using ZMessagesState::ZMessagesState;
    void onListError() override;
};

class ZMessagesStateInitialized : public ZMessagesState {
public:
    using ZMessagesState::ZMessagesState;
};

// Initialized again on request, like a collection never initialized.
class ZMessagesStateSkip : public ZMessagesStateNotInitialized {
public:
    using ZMessagesStateNotInitialized::ZMessagesStateNotInitialized;
};

// Answers every request with the record the collection was shut down with.
class ZMessagesStateShutdown : public ZMessagesState {
public:
    static constexpr int32_t kDefaultCode = 101;
    static constexpr char kDefaultMessage[] = "Shutdown in progress";

    using ZMessagesState::ZMessagesState;

    void setError(const ZErrorInfo& error);
    ZErrorInfo error() const;

    void shutdown(const ZErrorInfo& /*error*/) override {}
    void sendMessage(const IZMessageOptions& options, MessageCallback callback) override;
    void removeMessage(std::shared_ptr<IZMessage> message, ZMResultCallback callback) override;
    void getMessagesBefore(MessagesCallback callback, int64_t index, uint32_t count) override;
    void getMessagesAfter(MessagesCallback callback, int64_t index, uint32_t count) override;
    void getLastMessages(MessagesCallback callback, uint32_t count) override;

private:
    void answer(const MessagesCallback& callback) const;

    mutable std::mutex mutex_;
    ZErrorInfo error_{0, kDefaultCode, kDefaultMessage};
};

}  // namespace qrx
