/*
 * Hands out one shared user object per identity, so that callers asking for the same user share
 * one subscription. A request by identity first fetches a descriptor, whose map name then goes to
 * fetch; fetch reuses a known user or creates one, evicting the oldest when the queue is full.
 * queued_ finds users by identity, while queue_ only records the order in which they entered and
 * may hold entries for users already gone. The recursive mutex stays held while users are called,
 * because an unsubscribing user calls back into forgetUser on the same thread.
 */
#include "messaging/messages/ZMUsers.h"

#include <algorithm>
#include <utility>

#include "commands/commandReplies.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/IZMUserDescriptor.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResultsExecutor.h"

namespace qrx {
namespace {

// Replaces an empty callback with one that accepts any arguments and does nothing, so code further
// on can call it unchecked.
template <typename Callback>
Callback orNothing(Callback callback) {
    if (!callback) callback = [](auto&&...) {};
    return callback;
}

}  // namespace

ZMUsers::ZMUsers(std::shared_ptr<IZMObjectsFactory> factory, std::shared_ptr<ZMResultsExecutor> results,
                 std::weak_ptr<ZMClientInternal> client, std::shared_ptr<ZMHTTPRequesterInternal> requester,
                 int32_t queueLimit, ZUri usersUrl, std::string myIdentity)
    : factory_(std::move(factory)),
      results_(std::move(results)),
      client_(std::move(client)),
      requester_(std::move(requester)),
      // A negative limit would compare as a huge unsigned one and never evict.
      queueLimit_(static_cast<uint32_t>(std::max<int32_t>(queueLimit, 0))),
      usersUrl_(std::move(usersUrl)),
      myIdentity_(std::move(myIdentity)) {
    vrtLog(LogLevel::Debug) << "users: /" << myIdentity_ << "/";
    vrtLog(LogLevel::Debug) << "users: queue " << queueLimit_;
}

ZMUsers::~ZMUsers() = default;

void ZMUsers::getChannelUserDescriptors(const std::string& channelSid, const std::string& pageToken,
                                        DescriptorPageCallback callback) {
    requester_->requestUserList(pageToken, channelSid, std::move(callback));
}

void ZMUsers::getUserDescriptor(const std::string& identity, DescriptorCallback callback) {
    requester_->requestUser(identity, std::move(callback));
}

void ZMUsers::getAndSubscribeUser(const std::string& identity, UserCallback callback) {
    std::weak_ptr<ZMUsers> weakSelf = weak_from_this();
    requester_->requestUser(identity, [weakSelf, callback = std::move(callback)](
                                          std::shared_ptr<IZMResult> result,
                                          std::shared_ptr<IZMUserDescriptor> descriptor) {
        // The request does not keep the registry alive; if it is gone when the reply comes, there
        // is nothing left to subscribe with.
        const std::shared_ptr<ZMUsers> self = weakSelf.lock();
        if (!self) return;
        if (result && result->isSuccessful() && descriptor) {
            // The map name is offered only by the internal interface, so the public descriptor has
            // to be cast to reach it.
            const auto internal = std::dynamic_pointer_cast<ZMUserDescriptorInternal>(descriptor);
            self->fetch(descriptor->getIdentity(), internal ? internal->getUserInfoMap() : std::string(), callback);
        } else {
            self->results_->postResult(callback, std::move(result), nullptr);
        }
    });
}

std::list<std::shared_ptr<IZMUser>> ZMUsers::getSubscribedUsers() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::list<std::shared_ptr<IZMUser>> users;
    // Covers the queued users, including any still loading, in the map's order and not in order of
    // entry.
    for (const auto& [identity, user] : queued_) users.push_back(user);
    return users;
}

std::shared_ptr<IZMUser> ZMUsers::getMyUser() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Null until fetchAndKeep has stored a user under this identity.
    auto found = kept_.find(myIdentity_);
    return found == kept_.end() ? nullptr : found->second;
}

std::shared_ptr<ZMUserInternal> ZMUsers::createUserLocked(const std::string& identity) {
    auto user = std::dynamic_pointer_cast<ZMUserInternal>(factory_->createUser(client_, results_, usersUrl_, identity));
    if (!user) vrtLog(LogLevel::Error) << "users: no user made for " << identity;
    return user;
}

void ZMUsers::evictOldestLocked() {
    vrtLog(LogLevel::Debug) << "users: queue full";
    // The entry is moved out before the pop, as its identity and user are needed below. The queue
    // is not empty here: fetch calls this only when its size exceeds a limit of at least 0.
    const QueueEntry oldest = std::move(queue_.front());
    queue_.pop_front();
    auto found = queued_.find(oldest.identity);
    if (found == queued_.end()) return;
    // A copy of the pointer, because unsubscribing may re-enter forgetUser, which erases the map's
    // entry while the user is still running.
    const std::shared_ptr<ZMUserInternal> user = found->second;
    // A user that unsubscribed and was fetched again entered with a later entry.
    if (user != oldest.user.lock()) return;
    user->unsubscribe();
    // Erased by key and not through the iterator, which forgetUser may have made invalid; erasing
    // a key that is already gone does nothing.
    queued_.erase(oldest.identity);
}

void ZMUsers::fetch(const std::string& identity, const std::string& userInfoMapName, UserCallback callback) {
    callback = orNothing(std::move(callback));
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The kept users are searched first, and a match in either map only joins or renews that
    // user's subscription.
    for (const Users* users : {&kept_, &queued_}) {
        auto found = users->find(identity);
        if (found != users->end()) {
            const std::shared_ptr<ZMUserInternal> user = found->second;
            user->subscribe(std::move(callback));
            return;
        }
    }
    // The size is tested before the new entry is added. With a limit of 2, the first three users
    // enter at sizes 0, 1 and 2; the fourth finds 3, evicts one, and three remain.
    if (queue_.size() > queueLimit_) evictOldestLocked();
    const std::shared_ptr<ZMUserInternal> user = createUserLocked(identity);
    if (!user) return;
    queue_.push_back({identity, user});
    user->initialize(userInfoMapName, std::move(callback));
    queued_[identity] = user;
}

void ZMUsers::fetchAndKeep(const std::string& identity, const std::string& userInfoMapName) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto queued = queued_.find(identity);
    if (queued != queued_.end()) {
        // The same object is now in both maps, so the identity does not get a second user. An
        // entry that is already kept is left as it is.
        kept_.emplace(identity, queued->second);
        return;
    }
    if (kept_.count(identity)) return;
    const std::shared_ptr<ZMUserInternal> user = createUserLocked(identity);
    if (!user) return;
    // Nobody waits for this load, so a callback that does nothing stands in.
    user->initialize(userInfoMapName, orNothing(UserCallback()));
    kept_[identity] = user;
}

void ZMUsers::deinitialize() {
    vrtLog(LogLevel::Debug) << "users: deinitialize";
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        for (const auto& [identity, user] : queued_) user->deinitialize();
        for (const auto& [identity, user] : kept_) user->deinitialize();
    }
    vrtLog(LogLevel::Info) << "users: deinitialized";
}

void ZMUsers::forgetUser(const std::shared_ptr<IZMUser>& user) {
    if (!user) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The entry in queue_ stays and counts towards the limit until its turn comes, when
    // evictOldestLocked discards it. kept_ is not touched.
    auto found = queued_.find(user->getIdentity());
    // Only that user: a newer one of the same identity stays.
    if (found != queued_.end() && found->second == user) queued_.erase(found);
}

}  // namespace qrx
