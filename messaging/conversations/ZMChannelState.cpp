/*
 * Carries out the stages of a conversation's life by calling back into ZMChannel. A first
 * initialize opens the document, the opened document is parsed and leads to the collections, and
 * their outcome decides between the collections state and the plain document state. Callers of
 * initialize wait in the conversation's queue until one of these ends is reached. Commands and
 * counts go out from any stage before shutdown, and after it they are answered with one stored
 * record.
 */
#include "messaging/conversations/ZMChannelState.h"

#include <utility>

#include "foundation/stateNames.h"
#include "messaging/conversations/ZMChannel.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMessages.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMTypingIndicatorInternal.h"

namespace qrx {

namespace {
constexpr int32_t kSucceeded = 200;
// The conversation's result for an initialisation that failed.
constexpr int32_t kInitializationFailed = 20500;
const std::string kShutdownInProgress = "Shutdown in progress";
const std::string kUnreadMessagesCount = "unread_messages_count";
const std::string kMessagesCount = "messages_count";
const std::string kParticipantsCount = "participants_count";
}  // namespace

// No state overrides this, shutdown included, so it has to bear being called more than once:
// ZMChannels drains its user list and then its cache, and a conversation in both gets the event
// twice.
void ZMChannelState::onStateEvent(const ZErrorInfo& error) { channel_->shutdownWithResult(error); }

void ZMChannelStateActive::join(ZMResultCallback callback) {
    channel_->sendJoinChannelCommand(std::nullopt, std::nullopt, std::move(callback));
}

// The caller hears of the join when the queues are next answered, so that members and messages can
// be set up first.
void ZMChannelStateActive::onJoined(ZMResultCallback callback) { channel_->queueResultHandler(std::move(callback)); }

void ZMChannelStateActive::leave(ZMResultCallback callback) { channel_->sendLeaveChannelCommand(std::move(callback)); }

void ZMChannelStateActive::destroy(ZMResultCallback callback) {
    channel_->sendDestroyChannelCommand(std::move(callback));
}

void ZMChannelStateActive::edit(optional<std::string> uniqueName, optional<std::string> friendlyName,
                                optional<std::string> attributes, ZMResultCallback callback) {
    channel_->sendEditChannelCommand(std::move(uniqueName), std::move(friendlyName), std::move(attributes),
                                     std::move(callback));
}

void ZMChannelStateActive::setNotificationLevel(int32_t level, ZMResultCallback callback) {
    channel_->sendChangeNotificationLevelCommand(level, std::move(callback));
}

void ZMChannelStateActive::getUnconsumedMessagesCount(CountCallback callback) {
    channel_->requestUserCount(kUnreadMessagesCount, std::move(callback));
}

void ZMChannelStateActive::getMessagesCount(CountCallback callback) {
    channel_->requestPublicCount(kMessagesCount, std::move(callback));
}

void ZMChannelStateActive::getMembersCount(CountCallback callback) {
    channel_->requestPublicCount(kParticipantsCount, std::move(callback));
}

// The handler is queued first, so any outcome of the opening finds it. When the call comes through
// withState, the machine's lock is held throughout, and an event from another thread meets the
// initialising state and not this one, which would ignore it.
void ZMChannelStateNotInitialized::initialize(ChannelHandler handler) {
    channel_->queueHandler(std::move(handler));
    channel_->openChannelDocument();
    channel_->machine_.setState(StateChannelInitializing);
}

void ZMChannelStateInitializing::initialize(ChannelHandler handler) { channel_->queueHandler(std::move(handler)); }

void ZMChannelStateInitializing::onDocumentOpened() {
    // Parsed before the change of state, because entering the next state starts the collections at
    // once and they rely on what the document says.
    channel_->parseDocument();
    channel_->machine_.setState(StateChannelCollectionsInitializing);
}

void ZMChannelStateInitializing::onInitializationFailed() {
    channel_->setSynchronizationStatus(4);
    channel_->executeHandlers(kInitializationFailed);
    // Back to the start and not to a dead end: the next initialize opens the document again.
    channel_->machine_.setState(StateChannelNotInitialized);
}

void ZMChannelStateDocument::onEnter(int32_t previous) {
    // Coming from the collections means the user left: nobody waits for that.
    if (previous != StateChannelCollectionsInitializing) return;
    // The collections were not set up, but the document was parsed, so the callers still get 200.
    // The status is 2 and not 3 to tell the two apart.
    channel_->setSynchronizationStatus(2);
    channel_->executeHandlers(kSucceeded);
    channel_->scheduleReopen();
}

void ZMChannelStateDocument::initialize(ChannelHandler handler) {
    channel_->queueHandler(std::move(handler));
    // Joined is required here. An invited user gets an answer at once from what the document
    // already gave, while a joined one goes through the whole opening again to reach the
    // collections.
    if (channel_->getStatus() == kStatusJoined) {
        channel_->openChannelDocument();
        channel_->machine_.setState(StateChannelInitializing);
    } else {
        channel_->executeHandlers(kSucceeded);
    }
}

std::shared_ptr<IZMMembers> ZMChannelStateDocument::getMembers() { return channel_->members_; }
std::shared_ptr<IZMessages> ZMChannelStateDocument::getMessages() { return channel_->messages_; }

void ZMChannelStateCollectionsInitializing::onEnter(int32_t /*previous*/) {
    // Cleared before the attempt starts, so a request left from an earlier stay cannot trigger a
    // retry.
    retry_.store(false);
    channel_->initializeChannelCollections();
}

void ZMChannelStateCollectionsInitializing::initialize(ChannelHandler handler) {
    channel_->queueHandler(std::move(handler));
    // The running attempt may have started from an older participation, so a failure of it proves
    // nothing for this call. The latest call decides: a joined call followed by one that finds the
    // user not participating leaves no retry.
    retry_.store(channel_->getStatus() != kStatusNotParticipating);
}

void ZMChannelStateCollectionsInitializing::onCollectionsInitialized() {
    channel_->machine_.setState(StateChannelCollections);
}

void ZMChannelStateCollectionsInitializing::onInitializationFailed() {
    // exchange uses the request up, so each one buys a single further attempt. A second failure
    // with no new initialize between settles in the document state.
    if (retry_.exchange(false)) {
        channel_->initializeChannelCollections();
    } else {
        channel_->machine_.setState(StateChannelDocument);
    }
}

void ZMChannelStateCollections::onEnter(int32_t previous) {
    if (previous != StateChannelCollectionsInitializing) return;
    channel_->executeHandlers(kSucceeded);
    channel_->setSynchronizationStatus(3);
}

void ZMChannelStateCollections::onExit(int32_t next) {
    // On the way to shutdown the collections are left as they are at this point. On any other way
    // out they are stopped but stay reachable through the document state.
    if (next == StateShutdown) return;
    if (channel_->messages_) channel_->messages_->deinitialize();
    if (channel_->members_) channel_->members_->deinitialize();
}

void ZMChannelStateCollections::initialize(ChannelHandler handler) {
    channel_->queueHandler(std::move(handler));
    // Not participating is the one status that gives up the collections. An invited user keeps
    // them, although the document state would not have opened them for that status.
    if (channel_->getStatus() == kStatusNotParticipating) {
        channel_->machine_.setState(StateChannelDocument);
    } else {
        channel_->executeHandlers(kSucceeded);
    }
}

void ZMChannelStateCollections::onJoined(ZMResultCallback callback) {
    // The initialisation is already over, so there is nothing for the join to wait for.
    channel_->results_->postResultCode(callback, kSucceeded);
}

void ZMChannelStateCollections::typing() {
    // The other states inherit the empty default, so typing is sent out from this state alone.
    if (channel_->typingIndicator_) channel_->typingIndicator_->outgoing(channel_->getSid());
}

std::shared_ptr<IZMMembers> ZMChannelStateCollections::getMembers() { return channel_->members_; }
std::shared_ptr<IZMessages> ZMChannelStateCollections::getMessages() { return channel_->messages_; }

ZMChannelStateShutdown::ZMChannelStateShutdown(ZMChannel* channel)
    : ZMChannelState(channel), result_(0, 101, kShutdownInProgress) {}

// Has to run before the machine enters this state, or early calls are answered with the default
// record, code 101.
void ZMChannelStateShutdown::storeResult(const ZErrorInfo& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = error;
}

ZErrorInfo ZMChannelStateShutdown::storedResult() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

void ZMChannelStateShutdown::answer(const ZMResultCallback& callback) const {
    // storedResult returns a copy and has let go of the mutex before the callback is posted.
    channel_->results_->postErrorResult(callback, storedResult());
}

void ZMChannelStateShutdown::answerCount(const CountCallback& callback) const {
    // The count given with an error is 0 and not an empty optional.
    channel_->results_->postErrorResult(callback, storedResult(), optional<int32_t>(0));
}

void ZMChannelStateShutdown::onEnter(int32_t /*previous*/) { channel_->setSynchronizationStatus(0); }

void ZMChannelStateShutdown::initialize(ChannelHandler handler) {
    channel_->results_->postErrorResult(handler, storedResult(), std::shared_ptr<IZMChannel>());
}

void ZMChannelStateShutdown::join(ZMResultCallback callback) { answer(callback); }
void ZMChannelStateShutdown::onJoined(ZMResultCallback callback) { answer(callback); }
void ZMChannelStateShutdown::leave(ZMResultCallback callback) { answer(callback); }
void ZMChannelStateShutdown::destroy(ZMResultCallback callback) { answer(callback); }
void ZMChannelStateShutdown::edit(optional<std::string>, optional<std::string>, optional<std::string>,
                                  ZMResultCallback callback) {
    answer(callback);
}
void ZMChannelStateShutdown::setNotificationLevel(int32_t, ZMResultCallback callback) { answer(callback); }
void ZMChannelStateShutdown::getUnconsumedMessagesCount(CountCallback callback) { answerCount(callback); }
void ZMChannelStateShutdown::getMessagesCount(CountCallback callback) { answerCount(callback); }
void ZMChannelStateShutdown::getMembersCount(CountCallback callback) { answerCount(callback); }

}  // namespace qrx
