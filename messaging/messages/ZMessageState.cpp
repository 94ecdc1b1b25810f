/*
 * Routes a message's calls by state: before initialization a handler is queued, entering the
 * initialized state drains that queue, and from then on handlers are posted straight away.
 */
#include "messaging/messages/ZMessageState.h"

#include <utility>

#include "foundation/stateNames.h"
#include "messaging/messages/ZMessage.h"

namespace qrx {

void ZMessageStateNotInitialized::initialize() { message_->setState(StateInitialized); }

void ZMessageStateNotInitialized::executeWhenInitialized(Handler handler) {
    message_->queueHandler(std::move(handler));
}

void ZMessageStateInitialized::onEnter(int32_t /*previousState*/) { message_->executeQueuedHandlers(); }

void ZMessageStateInitialized::executeWhenInitialized(Handler handler) {
    message_->executeHandler(std::move(handler));
}

}  // namespace qrx
