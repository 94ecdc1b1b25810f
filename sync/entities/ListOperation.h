#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/Context.h"
#include "sync/core/IZSList.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/IZSOpenOptions.h"
#include "sync/core/ListItem.h"
#include "sync/core/ZSObjectMetadata.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/entities/CollectionOperation.h"
#include "sync/entities/ZSEntityBase.h"
#include "sync/entities/supersedingRules.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class ZSList;

// The operation record of a list's queue.
struct ListOperation : CollectionOperation {
    using CollectionOperation::CollectionOperation;
};

// The list's operations, each with its arguments in order, and the rules by
// which a new write replaces queued ones.
namespace list_operations {

using Queue = ZSEntityBase<ZSList, ListOperation>;
template <typename Value>
using Promise = promise<ZSOperationResult<Value>>;
using Item = std::shared_ptr<const tessel::ListItem>;
using ContextRecord = std::shared_ptr<const tessel::Context>;

// The context; absent when the caller gave none.
using Create = Queue::Operation<ListOperation::Create, Promise<std::shared_ptr<IZSList>>, optional<nlohmann::json>>;
// A sid or a unique name.
using Open =
    Queue::Operation<ListOperation::Open, Promise<std::shared_ptr<IZSList>>, std::string, IZSOpenOptions::Strategy>;
using Remove = Queue::Operation<ListOperation::Remove, Promise<void>>;
using GetItem = Queue::Operation<ListOperation::GetItem, Promise<Item>, int64_t>;
using AddItem = Queue::Operation<ListOperation::AddItem, Promise<Item>, nlohmann::json>;
using RemoveItem = Queue::Operation<ListOperation::RemoveItem, Promise<void>, int64_t>;
// The item's URL, made when the write is queued; the index; the data.
using SetItem = Queue::Operation<ListOperation::SetItem, Promise<Item>, std::string, int64_t, nlohmann::json>;
using MutateItem = Queue::Operation<ListOperation::MutateItem, Promise<Item>, int64_t, std::shared_ptr<IZSMutator>>;
// Order, page size, the index to start from, whether that item belongs to the page.
using QueryPage = Queue::Operation<ListOperation::QueryPage, Promise<Item>, ZSQueryOrder, uint32_t, optional<int64_t>,
                                   optional<bool>>;
using FetchContext = Queue::Operation<ListOperation::FetchContext, Promise<ContextRecord>>;
using UpdateContext = Queue::Operation<ListOperation::UpdateContext, Promise<void>, nlohmann::json>;
// The ttl travels in the metadata.
using UpdateMetadata = Queue::Operation<ListOperation::UpdateMetadata, Promise<void>>;
using UpdateItemMetadata = Queue::Operation<ListOperation::UpdateItemMetadata, Promise<void>, int64_t>;

// The index an item operation targets.
struct IndexOf {
    int64_t operator()(const SetItem& operation) const { return std::get<1>(operation.arguments); }
    int64_t operator()(const MutateItem& operation) const { return std::get<0>(operation.arguments); }
    int64_t operator()(const UpdateItemMetadata& operation) const { return std::get<0>(operation.arguments); }
};

// setTtl: replaces every queued ttl change.
using SetTtlSupersedes = superseding::SameKind<UpdateMetadata, superseding::WaitersAndMetadata>;
// setContext: replaces every queued context write; the metadata stays its own.
using SetContextSupersedes = superseding::SameKind<UpdateContext, superseding::WaitersOnly>;
// setItemTtl: replaces a queued ttl change of the same item.
using SetItemTtlSupersedes = superseding::SameItem<IndexOf, UpdateItemMetadata, UpdateItemMetadata>;
// setItem: replaces a queued write or mutation of the same item; the
// mutator of a replaced mutation never runs.
using SetItemSupersedes = superseding::SameItem<IndexOf, SetItem, SetItem, MutateItem>;

}  // namespace list_operations
}  // namespace qrx
