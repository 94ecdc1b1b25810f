/*
 * Turns the participants' calls and query events into actions that depend on the current state
 * object, all on the one ZMMembers it points to. A load moves from not initialized to
 * initializing, then to initialized once its two flags are set, or to skip on an error, from where
 * initialize can start again. Before shutdown, add and remove become commands; in the shutdown
 * state they are answered with the stored error.
 */
#include "messaging/messages/ZMMembersState.h"

#include <utility>

#include "foundation/stateNames.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/messages/ZMMembers.h"

namespace qrx {

void ZMMembersState::deinitialize() {
    members_->unsubscribe();
    members_->machine_.setState(StateNotInitialized);
}

void ZMMembersStateActive::shutdown(const ZErrorInfo& error) { members_->doShutdown(error); }

void ZMMembersStateActive::add(const IZMemberOptions& options, MemberCallback callback) {
    members_->sendAddParticipantCommand(options, std::move(callback));
}

void ZMMembersStateActive::remove(std::shared_ptr<IZMember> member, ZMResultCallback callback) {
    members_->sendRemoveCommand(std::move(member), std::move(callback));
}

void ZMMembersStateNotInitialized::initialize(const std::string& mapName) {
    // The state changes first, so an event raised while subscribing would already meet the
    // handlers that parse pages.
    members_->machine_.setState(StateInitializing);
    members_->subscribe(mapName);
}

void ZMMembersStateInitializing::onQueryPage(const Keys& keys) { members_->parseMembersPage(keys); }

void ZMMembersStateInitializing::onQueryDone(const Keys& keys) {
    members_->parseMembersPage(keys);
    // With the query done but subscribedFlag_ still false, the state stays initializing.
    if (members_->queryDoneFlag_.load() && members_->subscribedFlag_.load()) {
        members_->machine_.setState(StateMembersInitialized);
    }
}

void ZMMembersStateInitializing::onError() { members_->machine_.setState(StateMembersSkip); }

void ZMMembersStateShutdown::storeResult(const ZErrorInfo& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = error;
}

ZErrorInfo ZMMembersStateShutdown::result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

void ZMMembersStateShutdown::add(const IZMemberOptions& /*options*/, MemberCallback callback) {
    // result() copies the record under the lock, which is free again before the post.
    members_->results_->postErrorResult(callback, result(), nullptr);
}

void ZMMembersStateShutdown::remove(std::shared_ptr<IZMember> /*member*/, ZMResultCallback callback) {
    members_->results_->postErrorResult(callback, result());
}

}  // namespace qrx
