#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/Observable.h"
#include "foundation/ZMJson.h"
#include "foundation/future.h"
#include "messaging/data/IZMDataListObserver.h"
#include "messaging/data/dataWrapper.h"
#include "sync/core/IZSClient.h"
#include "sync/core/IZSList.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/ZSQueryOptions.h"

namespace qrx {

// The messaging side's handle on one synchronised list: remote changes as
// indexes and changed JSON pointers, items read one at a time, and queries
// that gather up to a number of indexes page by page and report them in
// ascending order. Observers are called on a strand of the executor, never
// on the thread that raised the event. Always held in a shared pointer.
class ZMDataList : public IZSListObserver,
                   public IZMJsonDiffByIdxObserver,
                   public std::enable_shared_from_this<ZMDataList> {
public:
    using Observers = Observable<IZMDataListObserver>;
    using ItemFuture = future<std::shared_ptr<ZMJson>>;

    ZMDataList(std::string uniqueName, std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
               std::shared_ptr<IZDConfigurationProvider> configuration, std::weak_ptr<IZMDataListObserver> observer);
    ~ZMDataList() override;

    ZMDataList(const ZMDataList&) = delete;
    ZMDataList& operator=(const ZMDataList&) = delete;

    // The outcome arrives as onObjectBound or onError.
    void open();
    // Empty while no list is open.
    std::string getSid() const;

    void onOpened(const std::shared_ptr<IZSList>& list) override;
    void onItemAdded(bool own, const std::shared_ptr<const tessel::ListItem>& item) override;
    void onItemRemoved(bool own, int64_t index, nlohmann::json previousData) override;
    void onItemUpdated(bool own, const std::shared_ptr<const tessel::ListItem>& item,
                       nlohmann::json previousData) override;
    // A removal of the whole list is not passed on.
    void onRemoved(bool /*own*/) override {}
    void onContextUpdated(bool own, const std::shared_ptr<const tessel::Context>& context,
                          nlohmann::json previousData) override;
    void onError(const ZErrorInfo& error) override;
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& revision) override;

    // Waits on the calling thread for the read: never call it on an executor
    // thread that the read may need (use getItemAsync there). Empty before
    // the open and for an item the list cannot deliver; an exception of the
    // list's future is raised.
    virtual std::shared_ptr<ZMJson> getItem(int64_t index);
    // Always the same object, showing the latest context.
    virtual std::shared_ptr<ZMJson> getContext();
    // Only a refusal is told, through onItemAddResult.
    virtual void addItem(const std::shared_ptr<ZMJson>& data, int requestId);
    virtual void addObserver(const std::weak_ptr<IZMDataListObserver>& observer);
    virtual void removeObserver(const std::weak_ptr<IZMDataListObserver>& observer);
    // The newest items.
    virtual void queryLast(uint32_t count, int requestId);
    // From the index on, ascending.
    virtual void queryAfter(int64_t index, uint32_t count, int requestId);
    // From the index back, descending.
    virtual void queryBefore(int64_t index, uint32_t count, int requestId);
    // Opens the list when none is open yet.
    virtual void resubscribe();
    virtual void unsubscribe();
    // 1, 2, 3, ... unique across threads.
    virtual int nextRequestId();

    void onJsonDiff(const std::string& path, int64_t index) override;

    // getItem without the wait: the item, or empty where getItem gives empty
    // or raises. Continuations of the future run on the executor.
    virtual ItemFuture getItemAsync(int64_t index);

private:
    using ItemPtr = std::shared_ptr<const tessel::ListItem>;
    using Items = std::vector<ItemPtr>;

    template <typename Call>
    void notify(Call call);
    // reverse: the pages come newest first, and are told oldest first.
    void query(ZSQueryOptions<int64_t> options, bool reverse, uint32_t count, int requestId);
    void requestPage(future<IZSList::PaginatorResult> page, Items gathered, uint32_t count, int requestId,
                     bool reverse);
    void handleQueryPage(const IZSList::PaginatorResult& result, Items gathered, uint32_t count, int requestId,
                         bool reverse);
    void finishQuery(const Items& gathered, bool reverse, int requestId);
    void failQuery(const ZErrorInfo& error, int requestId);

    std::atomic<int> requestCounter_{0};
    const std::shared_ptr<IZDConfigurationProvider> configuration_;
    const std::weak_ptr<AbstractExecutor> executor_;
    const std::shared_ptr<Observers> observers_;
    const std::shared_ptr<ZMJson> context_;
    data::OpenedObject<IZSList> list_;
    const std::weak_ptr<IZSClient> client_;
    const std::string name_;
};

}  // namespace qrx
