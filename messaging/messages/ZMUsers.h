#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/ZUri.h"
#include "messaging/data/ZMUserInternal.h"
#include "messaging/data/ZMUsersInternal.h"

namespace qrx {

class IZMObjectsFactory;
class ZMClientInternal;
class ZMHTTPRequesterInternal;
class ZMResultsExecutor;

// The client's users by identity: the signed-in user kept apart, the others
// subscribed in a first-in-first-out queue of at most the limit plus one, the
// oldest unsubscribed when a new user would pass it. Calls users while holding
// its lock; users call forgetUser without holding theirs.
class ZMUsers : public ZMUsersInternal, public std::enable_shared_from_this<ZMUsers> {
public:
    ZMUsers(std::shared_ptr<IZMObjectsFactory> factory, std::shared_ptr<ZMResultsExecutor> results,
            std::weak_ptr<ZMClientInternal> client, std::shared_ptr<ZMHTTPRequesterInternal> requester,
            int32_t queueLimit, ZUri usersUrl, std::string myIdentity);
    ~ZMUsers() override;

    ZMUsers(const ZMUsers&) = delete;
    ZMUsers& operator=(const ZMUsers&) = delete;

    void getChannelUserDescriptors(const std::string& channelSid, const std::string& pageToken,
                                   DescriptorPageCallback callback) override;
    void getUserDescriptor(const std::string& identity, DescriptorCallback callback) override;
    void getAndSubscribeUser(const std::string& identity, UserCallback callback) override;
    std::list<std::shared_ptr<IZMUser>> getSubscribedUsers() override;
    std::shared_ptr<IZMUser> getMyUser() override;

    void fetch(const std::string& identity, const std::string& userInfoMapName, UserCallback callback) override;
    void fetchAndKeep(const std::string& identity, const std::string& userInfoMapName) override;
    void deinitialize() override;
    void forgetUser(const std::shared_ptr<IZMUser>& user) override;

private:
    using Users = std::unordered_map<std::string, std::shared_ptr<ZMUserInternal>>;
    // An identity in the order it entered, with the user that entered with it:
    // an entry outlives a user that unsubscribed and was fetched anew, and must
    // not evict the newer one.
    struct QueueEntry {
        std::string identity;
        std::weak_ptr<ZMUserInternal> user;
    };

    std::shared_ptr<ZMUserInternal> createUserLocked(const std::string& identity);
    void evictOldestLocked();

    Users queued_;
    Users kept_;
    std::deque<QueueEntry> queue_;
    std::recursive_mutex mutex_;
    const std::shared_ptr<IZMObjectsFactory> factory_;
    const std::shared_ptr<ZMResultsExecutor> results_;
    const std::weak_ptr<ZMClientInternal> client_;
    const std::shared_ptr<ZMHTTPRequesterInternal> requester_;
    const uint32_t queueLimit_;
    const ZUri usersUrl_;
    const std::string myIdentity_;
};

}  // namespace qrx
