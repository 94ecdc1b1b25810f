#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ZUri.h"
#include "foundation/optional.h"
#include "messaging/data/IZMDataMap.h"
#include "messaging/data/IZMDataMapObserver.h"
#include "messaging/data/ZMUserInternal.h"
#include "messaging/data/updateKinds.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class IZMObjectsFactory;
class ZMClientInternal;
class ZMResultsExecutor;

namespace user_updates {
constexpr ZMUserUpdate kFriendlyName = 0;
constexpr ZMUserUpdate kAttributes = 1;
constexpr ZMUserUpdate kOnline = 2;
constexpr ZMUserUpdate kNotifiable = 3;
}  // namespace user_updates

// One user known to the client, kept up to date from its user-info map (items
// "friendlyName", "attributes" and "reachability") while subscribed; changes
// reach the client's listener. Subscription callbacks run on the calling
// thread; edit callbacks are posted through the results executor. Always held
// in a shared pointer.
class ZMUser : public ZMUserInternal, public IZMDataMapObserver, public std::enable_shared_from_this<ZMUser> {
public:
    enum SubscriptionState : int32_t { Unsubscribed = 0, Subscribing = 1, Subscribed = 2 };

    static constexpr int32_t kUninitializedCode = 102;
    static constexpr char kUninitializedMessage[] = "Cannot subscribe uninitialized User";

    ZMUser(std::shared_ptr<IZMObjectsFactory> factory, std::shared_ptr<ZMResultsExecutor> results,
           std::weak_ptr<ZMClientInternal> client, ZUri userUrl, std::string identity);
    ~ZMUser() override;

    ZMUser(const ZMUser&) = delete;
    ZMUser& operator=(const ZMUser&) = delete;

    void subscribe(SubscribeCallback callback) override;
    void unsubscribe() override;
    bool isSubscribed() const override;
    std::string getFriendlyName() const override;
    std::string getAttributes() const override;
    std::string getIdentity() const override { return identity_; }
    bool isOnline() const override;
    bool isNotifiable() const override;
    void setFriendlyName(const std::string& friendlyName, ZMResultCallback callback) override;
    void setAttributes(const std::string& attributes, ZMResultCallback callback) override;

    void deinitialize() override;
    void initialize(const std::string& userInfoMapName, SubscribeCallback callback) override;

    void onObjectBound(const MapPtr& map) override;
    void onError(const MapPtr& map, const ZErrorInfo& error) override;
    void onQueryPage(const MapPtr& map, const Keys& keys, int requestId) override;
    void onQueryDone(const MapPtr& map, const Keys& keys, int requestId) override;
    void onQueryError(const MapPtr& map, const ZErrorInfo& error, int requestId) override;
    void onItemAdded(const MapPtr& map, const std::string& key) override;
    void onItemUpdated(const MapPtr& map, const std::string& key, const std::string& data,
                       const std::string& previousData) override;
    void onItemKeyChanged(const MapPtr& map, const std::string& key, const std::string& path) override;

private:
    using Callbacks = std::vector<SubscribeCallback>;

    void edit(optional<std::string> friendlyName, optional<std::string> attributes, ZMResultCallback callback);
    void failPending(const ZErrorInfo& error);
    void readItemsLocked(IZMDataMap& map, const Keys& keys);
    void applyReachabilityLocked(IZMDataMap& map);
    // Runs the callbacks in order with the result; none of the user's locks held.
    static void answer(const Callbacks& callbacks, const std::shared_ptr<IZMResult>& result,
                       const std::shared_ptr<IZMUser>& user);

    const std::shared_ptr<IZMObjectsFactory> factory_;
    const std::shared_ptr<ZMResultsExecutor> results_;
    const std::weak_ptr<ZMClientInternal> client_;
    const ZUri userUrl_;
    const std::string identity_;
    std::string friendlyName_;
    std::string attributes_;
    optional<bool> online_;
    optional<bool> notifiable_;
    int32_t reachabilityRevision_ = -1;
    std::shared_ptr<IZMDataMap> map_;
    Callbacks pending_;
    mutable std::recursive_mutex mutex_;
    std::atomic<int32_t> state_{Unsubscribed};
};

// The record of an edit command as the edit's result: 200 for a success and
// for a repeat the service had already applied, the failure otherwise.
std::shared_ptr<IZMResult> editResult(const ZErrorInfo& record);

// "Unsubscribed", "Subscribing", "Subscribed" or "<invalid>".
const char* subscriptionStateName(int32_t state);

}  // namespace qrx
