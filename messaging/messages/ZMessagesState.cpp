/*
 * Carries out what the message collection asks of its current state. Before shutdown, queries,
 * sends and removals go back into the collection's own methods, which run under its state lock.
 * After shutdown they are answered through the results executor with one stored error record.
 * Initialising sets the new state first and then subscribes, and a list error met in that state
 * leads to the skip state.
 */
#include "messaging/messages/ZMessagesState.h"

#include <utility>

#include "foundation/stateNames.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/messages/ZMessages.h"

namespace qrx {

void ZMessagesState::shutdown(const ZErrorInfo& error) { messages_->ctxShutdown(error); }

void ZMessagesState::deinitialize() {
    messages_->unsubscribe();
    messages_->setStateLocked(StateNotInitialized);
}

void ZMessagesState::queryDone(const std::vector<int64_t>& indexes, int requestId) {
    messages_->handleQueryDone(indexes, requestId);
}

void ZMessagesState::sendMessage(const IZMessageOptions& options, MessageCallback callback) {
    messages_->ctxSendMessage(options, std::move(callback));
}

void ZMessagesState::removeMessage(std::shared_ptr<IZMessage> message, ZMResultCallback callback) {
    messages_->ctxRemoveMessage(message, std::move(callback));
}

void ZMessagesState::getMessagesBefore(MessagesCallback callback, int64_t index, uint32_t count) {
    messages_->ctxQuery(ZMessages::Query::Before, std::move(callback), index, count);
}

void ZMessagesState::getMessagesAfter(MessagesCallback callback, int64_t index, uint32_t count) {
    messages_->ctxQuery(ZMessages::Query::After, std::move(callback), index, count);
}

// A query for the last messages has no starting index, so 0 only fills the parameter.
void ZMessagesState::getLastMessages(MessagesCallback callback, uint32_t count) {
    messages_->ctxQuery(ZMessages::Query::Last, std::move(callback), 0, count);
}

// The state changes before the subscription starts, so an error of the new list meets the
// initializing state. The state left here ignores list errors and would drop it. The skip state
// inherits this method, which makes a retry possible.
void ZMessagesStateNotInitialized::initialize(const std::string& listName) {
    messages_->setStateLocked(StateInitializing);
    messages_->resubscribe(listName);
}

void ZMessagesStateInitializing::onListError() { messages_->setStateLocked(StateMessagesSkip); }

void ZMessagesStateShutdown::setError(const ZErrorInfo& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
}

// Returns a copy taken under the mutex, so the caller keeps a consistent record if setError runs
// later.
ZErrorInfo ZMessagesStateShutdown::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void ZMessagesStateShutdown::sendMessage(const IZMessageOptions& /*options*/, MessageCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_->results_->postErrorResult(callback, error_, nullptr);
}

void ZMessagesStateShutdown::removeMessage(std::shared_ptr<IZMessage> /*message*/, ZMResultCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_->results_->postErrorResult(callback, error_);
}

// The three page queries share this answer: an empty list with the stored error, whatever index
// and count were asked for.
void ZMessagesStateShutdown::answer(const MessagesCallback& callback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_->results_->postErrorResult(callback, error_, {});
}

void ZMessagesStateShutdown::getMessagesBefore(MessagesCallback callback, int64_t, uint32_t) { answer(callback); }

void ZMessagesStateShutdown::getMessagesAfter(MessagesCallback callback, int64_t, uint32_t) { answer(callback); }

void ZMessagesStateShutdown::getLastMessages(MessagesCallback callback, uint32_t) { answer(callback); }

}  // namespace qrx
