#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/Context.h"
#include "sync/core/IZSIterator.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/IZSPaginator.h"
#include "sync/core/IZSQueryOptions.h"
#include "sync/core/ListItem.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/collectionMetadata.h"

namespace qrx {

// The synchronised list as its users see it: JSON items under indexes that the
// service assigns, and one JSON context. Operations are queued and run one at
// a time; their futures fail with a ZErrorInfo, never with an exception.
class IZSList {
public:
    using ListItemPtr = std::shared_ptr<const tessel::ListItem>;
    using ContextPtr = std::shared_ptr<const tessel::Context>;
    using VoidResult = ZSOperationResult<void>;
    using ItemResult = ZSOperationResult<ListItemPtr>;
    using ContextResult = ZSOperationResult<ContextPtr>;
    using IteratorResult = ZSOperationResult<std::shared_ptr<IZSIterator<ListItemPtr>>>;
    using PaginatorResult = ZSOperationResult<std::shared_ptr<IZSPaginator<ListItemPtr>>>;
    using QueryOptions = IZSQueryOptions<int64_t>;

    // Set once, by the open or create, before the list is handed out.
    virtual const std::string& getSid() const = 0;
    // Empty when there is none.
    virtual std::string getUniqueName() const = 0;
    virtual std::string getPurpose() const = 0;
    // Seconds since the epoch.
    virtual optional<int64_t> getDateExpires() const = 0;
    virtual optional<int64_t> getDateUpdated() const = 0;
    // ttl in seconds, for the whole list.
    virtual future<VoidResult> setTtl(int ttl) = 0;
    // Its failure reaches only the future, not the observers.
    virtual future<VoidResult> setItemTtl(int64_t index, int ttl) = 0;
    // The service gives the new item its index.
    virtual future<ItemResult> addItem(nlohmann::json data, std::shared_ptr<ZSListItemMetadata> metadata) = 0;
    // From the item cache when it holds the item, else from the service.
    virtual future<ItemResult> getItem(int64_t index) = 0;
    // A queued setItem or mutateItem of the index, not yet started, gives way
    // to a later setItem, whose result its callers then receive.
    virtual future<ItemResult> setItem(int64_t index, nlohmann::json data,
                                       std::shared_ptr<ZSListItemMetadata> metadata) = 0;
    // The mutator runs on the item's data as last read and answers the new
    // data, or null to leave the item as it is (the caller then gets it as it
    // is). When the service holds a newer revision, the item is read again and
    // the mutator called again.
    virtual future<ItemResult> mutateItem(int64_t index, std::shared_ptr<IZSMutator> mutator,
                                          std::shared_ptr<ZSListItemMetadata> metadata) = 0;
    virtual future<VoidResult> removeItem(int64_t index) = 0;
    // Walks one item, or one page, at a time; the end fails with code 1402.
    virtual future<IteratorResult> iterate(const QueryOptions& options) = 0;
    virtual future<PaginatorResult> queryItems(const QueryOptions& options) = 0;
    virtual future<VoidResult> removeList() = 0;
    // From the cache when it holds the context, else from the service.
    virtual future<ContextResult> getContext() = 0;
    virtual future<VoidResult> setContext(nlohmann::json data) = 0;
    // Always fails: kept for its place in the interface.
    virtual future<ContextResult> reservedContextOperation() = 0;
    // Keeps the list subscribed to its remote changes.
    virtual void subscribe() = 0;
    // Forgets the cached items as well; the context stays.
    virtual void unsubscribe() = 0;
    virtual ~IZSList() = default;
};

}  // namespace qrx
