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
#include "sync/core/MapItem.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/collectionMetadata.h"

namespace qrx {

// The synchronised map as its users see it: JSON items under the callers'
// keys, and one JSON context. Operations are queued and run one at a time;
// their futures fail with a ZErrorInfo, never with an exception. An empty key
// fails at once.
class IZSMap {
public:
    using MapItemPtr = std::shared_ptr<const tessel::MapItem>;
    using ContextPtr = std::shared_ptr<const tessel::Context>;
    using VoidResult = ZSOperationResult<void>;
    using ItemResult = ZSOperationResult<MapItemPtr>;
    using ContextResult = ZSOperationResult<ContextPtr>;
    using IteratorResult = ZSOperationResult<std::shared_ptr<IZSIterator<MapItemPtr>>>;
    using PaginatorResult = ZSOperationResult<std::shared_ptr<IZSPaginator<MapItemPtr>>>;
    using QueryOptions = IZSQueryOptions<std::string>;

    // Set once, by the open or create, before the map is handed out.
    virtual const std::string& getSid() const = 0;
    // Empty when there is none.
    virtual std::string getUniqueName() const = 0;
    virtual std::string getPurpose() const = 0;
    // Seconds since the epoch.
    virtual optional<int64_t> getDateExpires() const = 0;
    virtual optional<int64_t> getDateUpdated() const = 0;
    // ttl in seconds, for the whole map.
    virtual future<VoidResult> setTtl(int ttl) = 0;
    virtual future<VoidResult> setItemTtl(const std::string& key, int ttl) = 0;
    // From the item cache when it holds the key, else from the service.
    virtual future<ItemResult> getItem(const std::string& key) = 0;
    // Adds the key when the map has not cached it, else writes it. A queued
    // write of the same kind and key, not yet started, gives way to it.
    virtual future<ItemResult> setItem(const std::string& key, nlohmann::json value,
                                       std::shared_ptr<ZSMapItemMetadata> metadata) = 0;
    // The mutator runs on the item's data as last read (null for a key the
    // service does not hold) and answers the new data, or null to leave the
    // item as it is. When the service holds a newer revision, the item is read
    // again and the mutator called again.
    virtual future<ItemResult> mutateItem(const std::string& key, std::shared_ptr<IZSMutator> mutator,
                                          std::shared_ptr<ZSMapItemMetadata> metadata) = 0;
    virtual future<VoidResult> removeItem(const std::string& key) = 0;
    // Walks one item, or one page, at a time; the end fails with code 1402.
    virtual future<IteratorResult> iterate(const QueryOptions& options) = 0;
    virtual future<PaginatorResult> queryItems(const QueryOptions& options) = 0;
    virtual future<VoidResult> removeMap() = 0;
    // From the cache when it holds the context, else from the service.
    virtual future<ContextResult> getContext() = 0;
    virtual future<VoidResult> setContext(nlohmann::json data) = 0;
    // Always fails: kept for its place in the interface.
    virtual future<ContextResult> reservedContextOperation() = 0;
    // Keeps the map subscribed to its remote changes.
    virtual void subscribe() = 0;
    // Forgets the cached items as well; the context stays.
    virtual void unsubscribe() = 0;
    virtual ~IZSMap() = default;
};

}  // namespace qrx
