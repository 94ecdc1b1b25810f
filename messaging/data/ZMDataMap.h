#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "foundation/Observable.h"
#include "foundation/ZMJson.h"
#include "messaging/data/IZMDataMap.h"
#include "messaging/data/IZMDataMapObserver.h"
#include "messaging/data/dataWrapper.h"
#include "sync/core/IZSClient.h"
#include "sync/core/IZSMap.h"
#include "sync/core/IZSMapObserver.h"

namespace qrx {

// The messaging side's handle on one synchronised map: remote changes as keys
// and changed JSON pointers, and the whole map paged through on request.
// Observers are called on a strand of the executor, never on the thread that
// delivered the event. Always held in a shared pointer.
class ZMDataMap : public IZMDataMap,
                  public IZSMapObserver,
                  public IZMJsonDiffByKeyObserver,
                  public std::enable_shared_from_this<ZMDataMap> {
public:
    using Observers = Observable<IZMDataMapObserver>;

    ZMDataMap(std::string uniqueName, std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
              std::weak_ptr<IZMDataMapObserver> observer);
    ~ZMDataMap() override;

    ZMDataMap(const ZMDataMap&) = delete;
    ZMDataMap& operator=(const ZMDataMap&) = delete;

    void open() override;
    std::string getSid() const override;
    std::shared_ptr<ZMJson> getItem(const std::string& key) override;
    void addObserver(const std::weak_ptr<IZMDataMapObserver>& observer) override;
    void removeObserver(const std::weak_ptr<IZMDataMapObserver>& observer) override;
    void queryAll(int requestId) override;
    void resubscribe() override;
    void unsubscribe() override;
    int nextRequestId() override;
    ItemFuture getItemAsync(const std::string& key) override;

    void onOpened(const std::shared_ptr<IZSMap>& map) override;
    void onItemAdded(bool own, const std::shared_ptr<const tessel::MapItem>& item) override;
    void onItemUpdated(bool own, const std::shared_ptr<const tessel::MapItem>& item,
                       nlohmann::json previousData) override;
    void onItemRemoved(bool own, const std::string& key, nlohmann::json previousData) override;
    void onRemoved(bool /*own*/) override {}
    void onContextUpdated(bool /*own*/, const std::shared_ptr<const tessel::Context>& /*context*/,
                          nlohmann::json /*previousData*/) override {}
    void onError(const ZErrorInfo& error) override;
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& revision) override;

    void onJsonDiff(const std::string& path, const std::string& key) override;

private:
    template <typename Call>
    void notify(Call call);
    void requestPage(future<IZSMap::PaginatorResult> page, int requestId);
    void handleQueryPage(const IZSMap::PaginatorResult& result, int requestId);
    void failQuery(const ZErrorInfo& error, int requestId);

    std::atomic<int> requestCounter_{0};
    const std::weak_ptr<AbstractExecutor> executor_;
    const std::shared_ptr<Observers> observers_;
    data::OpenedObject<IZSMap> map_;
    const std::weak_ptr<IZSClient> client_;
    const std::string name_;
};

}  // namespace qrx
