/*
 * Declares the stages of a conversation and which calls each treats in its own way. The way up
 * leads from not initialised through the opening of the document and the setting up of the
 * collections to the ready state. A conversation whose collections are skipped, or whose user
 * leaves, rests in the document state, and a document that fails to open sends it back to the
 * start. Shutdown can follow any stage. The active base gives the five earlier stages one
 * behaviour for commands and counts, so they override just what differs.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/ZMState.h"
#include "foundation/optional.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/ZMChannelInternal.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class IZMMembers;
class IZMessages;
class ZMChannel;

// The events and calls a conversation hands to its current state. By
// default a state does nothing with them.
class ZMChannelState : public ZMState {
public:
    using ChannelHandler = ZMChannelInternal::ChannelHandler;
    using CountCallback = IZMChannel::CountCallback;

    // The pointer does not own the conversation. The states belong to the machine inside it, so a
    // strong pointer here would form a cycle.
    explicit ZMChannelState(ZMChannel* channel) : channel_(channel) {}

    // A callback that reaches one of these defaults is dropped unanswered, so a new state must
    // override each call that takes one, directly or through the active base.
    virtual void initialize(ChannelHandler /*handler*/) {}
    // Acted on by the initialising state alone, so a document that opens late, after a shutdown
    // for instance, changes nothing.
    virtual void onDocumentOpened() {}
    virtual void onCollectionsInitialized() {}
    // Stands for two failures: the document's while initialising, and the collections' in the
    // stage after it. The first is reported to the callers as an error, the second is not.
    virtual void onInitializationFailed() {}
    // Every state shuts the conversation down with the record.
    virtual void onStateEvent(const ZErrorInfo& error);
    virtual void join(ZMResultCallback /*callback*/) {}
    virtual void onJoined(ZMResultCallback /*callback*/) {}
    virtual void leave(ZMResultCallback /*callback*/) {}
    virtual void destroy(ZMResultCallback /*callback*/) {}
    virtual void typing() {}
    virtual void edit(optional<std::string> /*uniqueName*/, optional<std::string> /*friendlyName*/,
                      optional<std::string> /*attributes*/, ZMResultCallback /*callback*/) {}
    virtual void setNotificationLevel(int32_t /*level*/, ZMResultCallback /*callback*/) {}
    // Null means that the collections are not available in this state, and callers have to test
    // for it, as ZMChannels does when it looks up a member by identity.
    virtual std::shared_ptr<IZMMembers> getMembers() { return nullptr; }
    virtual std::shared_ptr<IZMessages> getMessages() { return nullptr; }
    virtual void getUnconsumedMessagesCount(CountCallback /*callback*/) {}
    virtual void getMessagesCount(CountCallback /*callback*/) {}
    virtual void getMembersCount(CountCallback /*callback*/) {}

protected:
    ZMChannel* const channel_;
};

// The states before shutdown: commands go out at once, counts are read, and
// a join that succeeds waits for the initialisation to end.
class ZMChannelStateActive : public ZMChannelState {
public:
    using ZMChannelState::ZMChannelState;

    void join(ZMResultCallback callback) override;
    // Overridden by the collections state, where no initialisation is left to wait for.
    void onJoined(ZMResultCallback callback) override;
    void leave(ZMResultCallback callback) override;
    void destroy(ZMResultCallback callback) override;
    void edit(optional<std::string> uniqueName, optional<std::string> friendlyName, optional<std::string> attributes,
              ZMResultCallback callback) override;
    void setNotificationLevel(int32_t level, ZMResultCallback callback) override;
    void getUnconsumedMessagesCount(CountCallback callback) override;
    void getMessagesCount(CountCallback callback) override;
    void getMembersCount(CountCallback callback) override;
};

class ZMChannelStateNotInitialized : public ZMChannelStateActive {
public:
    using ZMChannelStateActive::ZMChannelStateActive;
    void initialize(ChannelHandler handler) override;
};

class ZMChannelStateInitializing : public ZMChannelStateActive {
public:
    using ZMChannelStateActive::ZMChannelStateActive;
    void initialize(ChannelHandler handler) override;
    void onDocumentOpened() override;
    void onInitializationFailed() override;
};

class ZMChannelStateDocument : public ZMChannelStateActive {
public:
    using ZMChannelStateActive::ZMChannelStateActive;
    void onEnter(int32_t previous) override;
    void initialize(ChannelHandler handler) override;
    std::shared_ptr<IZMMembers> getMembers() override;
    std::shared_ptr<IZMessages> getMessages() override;
};

class ZMChannelStateCollectionsInitializing : public ZMChannelStateActive {
public:
    using ZMChannelStateActive::ZMChannelStateActive;
    void onEnter(int32_t previous) override;
    void initialize(ChannelHandler handler) override;
    void onCollectionsInitialized() override;
    void onInitializationFailed() override;

private:
    // True when initialize was called during the current attempt by a user who takes part. One
    // failure uses it up.
    std::atomic<bool> retry_{false};
};

class ZMChannelStateCollections : public ZMChannelStateActive {
public:
    using ZMChannelStateActive::ZMChannelStateActive;
    void onEnter(int32_t previous) override;
    // The next state decides whether the collections are stopped here.
    void onExit(int32_t next) override;
    void initialize(ChannelHandler handler) override;
    void onJoined(ZMResultCallback callback) override;
    void typing() override;
    std::shared_ptr<IZMMembers> getMembers() override;
    std::shared_ptr<IZMessages> getMessages() override;
};

// Final: every call that takes a callback is answered with the stored record.
class ZMChannelStateShutdown : public ZMChannelState {
public:
    explicit ZMChannelStateShutdown(ZMChannel* channel);

    void storeResult(const ZErrorInfo& error);
    // Returns a copy, so the record can be replaced while an answer is being posted.
    ZErrorInfo storedResult() const;

    void onEnter(int32_t previous) override;
    void initialize(ChannelHandler handler) override;
    void join(ZMResultCallback callback) override;
    void onJoined(ZMResultCallback callback) override;
    void leave(ZMResultCallback callback) override;
    void destroy(ZMResultCallback callback) override;
    void edit(optional<std::string> uniqueName, optional<std::string> friendlyName, optional<std::string> attributes,
              ZMResultCallback callback) override;
    void setNotificationLevel(int32_t level, ZMResultCallback callback) override;
    void getUnconsumedMessagesCount(CountCallback callback) override;
    void getMessagesCount(CountCallback callback) override;
    void getMembersCount(CountCallback callback) override;

private:
    void answer(const ZMResultCallback& callback) const;
    // Separate from answer because a count callback takes a number beside the error.
    void answerCount(const CountCallback& callback) const;

    // Mutable because the const answer methods lock it. It is the state's own lock, so reading the
    // record does not depend on the machine's.
    mutable std::mutex mutex_;
    ZErrorInfo result_;
};

}  // namespace qrx
