#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ZMJson.h"
#include "foundation/future.h"
#include "messaging/data/IZMDataListObserver.h"
#include "messaging/data/dataWrapper.h"
#include "sync/core/IZSClient.h"
#include "sync/core/IZSList.h"
#include "sync/core/ZSQueryOptions.h"

namespace qrx {

// The messaging side's handle on one synchronised list: remote changes as
// indexes and changed JSON pointers, items read one at a time, and queries
// that gather up to a number of indexes page by page and report them in
// ascending order. Observers are called on a strand of the executor, never
// on the thread that raised the event. Always held in a shared pointer.
class ZMDataList : public data::DataWrapper<IZSList, IZMDataListObserver, ZMDataList> {
public:
    ZMDataList(std::string uniqueName, std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
               std::shared_ptr<IZDConfigurationProvider> configuration, std::weak_ptr<IZMDataListObserver> observer);
    ~ZMDataList() override;

    void onItemUpdated(bool own, const std::shared_ptr<const tessel::ListItem>& item,
                       nlohmann::json previousData) override;
    void onContextUpdated(bool own, const std::shared_ptr<const tessel::Context>& context,
                          nlohmann::json previousData) override;
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& revision) override;

    // Always the same object, showing the latest context.
    std::shared_ptr<ZMJson> getContext();
    // Only a refusal is told, through onItemAddResult.
    void addItem(const std::shared_ptr<ZMJson>& data, int requestId);
    // The newest items.
    void queryLast(uint32_t count, int requestId);
    // From the index on, ascending.
    void queryAfter(int64_t index, uint32_t count, int requestId);
    // From the index back, descending.
    void queryBefore(int64_t index, uint32_t count, int requestId);

private:
    using ItemPtr = std::shared_ptr<const tessel::ListItem>;
    using Items = std::vector<ItemPtr>;

    // reverse: the pages come newest first, and are told oldest first.
    void query(IZSList& list, ZSQueryOptions<int64_t> options, bool reverse, uint32_t count, int requestId);
    void requestPage(future<IZSList::PaginatorResult> page, Items gathered, uint32_t count, int requestId,
                     bool reverse);
    void handleQueryPage(const IZSList::PaginatorResult& result, Items gathered, uint32_t count, int requestId,
                         bool reverse);
    void finishQuery(const Items& gathered, bool reverse, int requestId);
    void failQuery(const ZErrorInfo& error, int requestId);

    const std::shared_ptr<IZDConfigurationProvider> configuration_;
    const std::shared_ptr<ZMJson> context_;
};

}  // namespace qrx
