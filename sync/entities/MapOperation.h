#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/Context.h"
#include "sync/core/IZSMap.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/IZSOpenOptions.h"
#include "sync/core/MapItem.h"
#include "sync/core/ZSObjectMetadata.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/entities/CollectionOperation.h"
#include "sync/entities/ZSEntityBase.h"
#include "sync/entities/supersedingRules.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class ZSMap;

// The operation record of a map's queue.
struct MapOperation : CollectionOperation {
    using CollectionOperation::CollectionOperation;
};

// The map's operations, each with its arguments in order, and the rules by
// which a new write replaces queued ones. Keys are compared byte by byte.
namespace map_operations {

using Queue = ZSEntityBase<ZSMap, MapOperation>;
template <typename Value>
using Promise = promise<ZSOperationResult<Value>>;
using Item = std::shared_ptr<const tessel::MapItem>;
using ContextRecord = std::shared_ptr<const tessel::Context>;

// The context; absent when the caller gave none.
using Create = Queue::Operation<MapOperation::Create, Promise<std::shared_ptr<IZSMap>>, optional<nlohmann::json>>;
// A sid or a unique name.
using Open =
    Queue::Operation<MapOperation::Open, Promise<std::shared_ptr<IZSMap>>, std::string, IZSOpenOptions::Strategy>;
using Remove = Queue::Operation<MapOperation::Remove, Promise<void>>;
// The key; whether the observers too hear of an item the map does not hold.
using GetItem = Queue::Operation<MapOperation::GetItem, Promise<Item>, std::string, bool>;
// What setItem queues for a key the map has not cached.
using AddItem = Queue::Operation<MapOperation::AddItem, Promise<Item>, std::string, nlohmann::json>;
using RemoveItem = Queue::Operation<MapOperation::RemoveItem, Promise<void>, std::string>;
// The item's URL, made when the write is queued; the key; the data.
using SetItem = Queue::Operation<MapOperation::SetItem, Promise<Item>, std::string, std::string, nlohmann::json>;
using MutateItem = Queue::Operation<MapOperation::MutateItem, Promise<Item>, std::string, std::shared_ptr<IZSMutator>>;
// Order, page size, the key to start from, whether that item belongs to the page.
using QueryPage = Queue::Operation<MapOperation::QueryPage, Promise<Item>, ZSQueryOrder, uint32_t,
                                   optional<std::string>, optional<bool>>;
using FetchContext = Queue::Operation<MapOperation::FetchContext, Promise<ContextRecord>>;
using UpdateContext = Queue::Operation<MapOperation::UpdateContext, Promise<void>, nlohmann::json>;
// The ttl travels in the metadata.
using UpdateMetadata = Queue::Operation<MapOperation::UpdateMetadata, Promise<void>>;
using UpdateItemMetadata = Queue::Operation<MapOperation::UpdateItemMetadata, Promise<void>, std::string>;

// The key an item operation targets.
struct KeyOf {
    const std::string& operator()(const AddItem& operation) const { return std::get<0>(operation.arguments); }
    const std::string& operator()(const SetItem& operation) const { return std::get<1>(operation.arguments); }
    const std::string& operator()(const MutateItem& operation) const { return std::get<0>(operation.arguments); }
    const std::string& operator()(const UpdateItemMetadata& operation) const {
        return std::get<0>(operation.arguments);
    }
};

// setTtl: replaces every queued ttl change.
using SetTtlSupersedes = superseding::SameKind<UpdateMetadata, superseding::WaitersAndMetadata>;
// setContext: replaces every queued context write; the metadata stays its own.
using SetContextSupersedes = superseding::SameKind<UpdateContext, superseding::WaitersOnly>;
// setItemTtl: replaces a queued ttl change of the same item.
using SetItemTtlSupersedes = superseding::SameItem<KeyOf, UpdateItemMetadata, UpdateItemMetadata>;
// setItem of a cached key: replaces a queued write or mutation of the same
// item; the mutator of a replaced mutation never runs. A queued add of the
// key is not replaced: both are sent.
using SetItemSupersedes = superseding::SameItem<KeyOf, SetItem, SetItem, MutateItem>;
// setItem of a key not cached: replaces a queued add of the same key, and
// nothing else.
using AddItemSupersedes = superseding::SameItem<KeyOf, AddItem, AddItem>;

}  // namespace map_operations
}  // namespace qrx
