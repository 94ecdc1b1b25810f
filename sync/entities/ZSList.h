#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/jsonInput.h"
#include "sync/core/IZSList.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/collectionMetadata.h"
#include "sync/entities/ListOperation.h"
#include "sync/entities/ZSCollection.h"

namespace qrx {

// What makes a ZSCollection a list: items under the indexes the service gives.
struct ListTraits {
    using Interface = IZSList;
    using Observer = IZSListObserver;
    using OperationBase = ListOperation;
    using Key = int64_t;
    using Metadata = ZSListMetadata;
    using ItemMetadata = ZSListItemMetadata;

    using Create = list_operations::Create;
    using Open = list_operations::Open;
    using Remove = list_operations::Remove;
    using GetItem = list_operations::GetItem;
    using AddItem = list_operations::AddItem;
    using RemoveItem = list_operations::RemoveItem;
    using SetItem = list_operations::SetItem;
    using MutateItem = list_operations::MutateItem;
    using QueryPage = list_operations::QueryPage;
    using FetchContext = list_operations::FetchContext;
    using UpdateContext = list_operations::UpdateContext;
    using UpdateMetadata = list_operations::UpdateMetadata;
    using UpdateItemMetadata = list_operations::UpdateItemMetadata;
    using SetTtlSupersedes = list_operations::SetTtlSupersedes;
    using SetItemTtlSupersedes = list_operations::SetItemTtlSupersedes;
    using SetItemSupersedes = list_operations::SetItemSupersedes;
    using SetContextSupersedes = list_operations::SetContextSupersedes;

    static constexpr int kObjectType = 1;
    static constexpr const char kComponent[] = "List";
    static constexpr const char kObjectTypeName[] = "list";

    static constexpr int32_t kNullContextCode = 54157;
    // A single-item read that found nothing.
    static constexpr int32_t kItemNotFoundCode = 54151;
    static constexpr const char kItemNotFoundMessage[] = "List item with given index was not found";

    static constexpr const char kItemAddedEvent[] = "list_item_added";
    static constexpr const char kItemUpdatedEvent[] = "list_item_updated";
    static constexpr const char kItemRemovedEvent[] = "list_item_removed";
    static constexpr const char kRemovedEvent[] = "list_removed";
    static constexpr const char kContextUpdatedEvent[] = "list_context_updated";
    static constexpr const char kRevisionMember[] = "list_revision";
    static constexpr const char kUnknownEventMessage[] = "Remote event of unknown type: ";
    // How log lines name an item and a page's cursor.
    static constexpr const char kKeyLabel[] = " index: ";
    static constexpr const char kFromLabel[] = " from index: ";

    static Key readKey(const nlohmann::json& event) { return jsonInteger<int64_t>(event.at("item_index")); }
    static GetItem makeGetItem(list_operations::Promise<list_operations::Item> caller, const Key& index,
                               bool /*reportMissing*/) {
        return GetItem(std::move(caller), nullptr, index);
    }
    // A list tells nobody of an item it could not read.
    static bool reportsMissing(const GetItem&) { return false; }
};

// A synchronised list: JSON items under indexes that the service assigns, and
// one JSON context. The client core makes it and calls its create or open;
// everything else it does is its callers' operations, run one at a time, and
// the remote events of its subscription.
class ZSList final : public ZSCollection<ZSList, ListTraits> {
public:
    static constexpr int32_t kNullDataCode = 54156;
    static constexpr const char kNullDataMessage[] = "Item data may not be null";
    // A mutation of an item the list could not read.
    static constexpr int32_t kMissingItemCode = 54151;
    static constexpr const char kMissingItemMessage[] = "Item with given index does not exist";

    using ZSCollection::ZSCollection;

    future<VoidResult> setItemTtl(int64_t index, int ttl) override;
    future<ItemResult> addItem(nlohmann::json data, std::shared_ptr<ZSListItemMetadata> metadata) override;
    future<ItemResult> getItem(int64_t index) override;
    future<ItemResult> setItem(int64_t index, nlohmann::json data,
                               std::shared_ptr<ZSListItemMetadata> metadata) override;
    future<ItemResult> mutateItem(int64_t index, std::shared_ptr<IZSMutator> mutator,
                                  std::shared_ptr<ZSListItemMetadata> metadata) override;
    future<VoidResult> removeItem(int64_t index) override;
    future<VoidResult> removeList() override;
};

}  // namespace qrx
