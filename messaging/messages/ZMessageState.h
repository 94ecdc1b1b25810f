#pragma once

#include "foundation/ZMState.h"
#include "messaging/data/ZMessageInternal.h"

namespace qrx {

class ZMessage;

// What a message hands to its current state, always under the state
// machine's lock.
class ZMessageState : public ZMState {
public:
    using Handler = ZMessageInternal::Handler;

    explicit ZMessageState(ZMessage* message) : message_(message) {}

    virtual void initialize() = 0;
    virtual void executeWhenInitialized(Handler handler) = 0;

protected:
    ZMessage* const message_;
};

// Until the item has arrived: handlers wait in the queue.
class ZMessageStateNotInitialized final : public ZMessageState {
public:
    using ZMessageState::ZMessageState;

    void initialize() override;
    void executeWhenInitialized(Handler handler) override;
};

// For the rest of the message's life: handlers are answered at once.
class ZMessageStateInitialized final : public ZMessageState {
public:
    using ZMessageState::ZMessageState;

    void onEnter(int32_t previousState) override;
    void initialize() override {}
    void executeWhenInitialized(Handler handler) override;
};

}  // namespace qrx
