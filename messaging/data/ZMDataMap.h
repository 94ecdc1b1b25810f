#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/AbstractExecutor.h"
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
class ZMDataMap : public IZMDataMap, public data::DataWrapper<IZSMap, IZMDataMapObserver, ZMDataMap> {
    using Wrapper = data::DataWrapper<IZSMap, IZMDataMapObserver, ZMDataMap>;

public:
    using ItemFuture = IZMDataMap::ItemFuture;

    ZMDataMap(std::string uniqueName, std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
              std::weak_ptr<IZMDataMapObserver> observer);
    ~ZMDataMap() override;

    void open() override { Wrapper::open(); }
    std::string getSid() const override { return Wrapper::getSid(); }
    std::shared_ptr<ZMJson> getItem(const std::string& key) override { return Wrapper::getItem(key); }
    std::shared_ptr<ZMJson> getHeldItem(const std::string& key) override { return Wrapper::getHeldItem(key); }
    void addObserver(const std::weak_ptr<IZMDataMapObserver>& observer) override { Wrapper::addObserver(observer); }
    void removeObserver(const std::weak_ptr<IZMDataMapObserver>& observer) override {
        Wrapper::removeObserver(observer);
    }
    void queryAll(int requestId) override;
    void resubscribe() override { Wrapper::resubscribe(); }
    void unsubscribe() override { Wrapper::unsubscribe(); }
    int nextRequestId() override { return Wrapper::nextRequestId(); }
    ItemFuture getItemAsync(const std::string& key) override { return Wrapper::getItemAsync(key); }

    void onItemUpdated(bool own, const std::shared_ptr<const tessel::MapItem>& item,
                       nlohmann::json previousData) override;
    void onContextUpdated(bool /*own*/, const std::shared_ptr<const tessel::Context>& /*context*/,
                          nlohmann::json /*previousData*/) override {}
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& revision) override;

private:
    void requestPage(future<IZSMap::PaginatorResult> page, int requestId);
    void handleQueryPage(const IZSMap::PaginatorResult& result, int requestId);
    void failQuery(const ZErrorInfo& error, int requestId);
};

}  // namespace qrx
