#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "sync/core/IZSMap.h"
#include "sync/core/IZSMapObserver.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/collectionMetadata.h"
#include "sync/entities/MapOperation.h"
#include "sync/entities/ZSCollection.h"

namespace qrx {

// What makes a ZSCollection a map: items under the callers' keys.
struct MapTraits {
    using Interface = IZSMap;
    using Observer = IZSMapObserver;
    using OperationBase = MapOperation;
    using Key = std::string;
    using Metadata = ZSMapMetadata;
    using ItemMetadata = ZSMapItemMetadata;

    using Create = map_operations::Create;
    using Open = map_operations::Open;
    using Remove = map_operations::Remove;
    using GetItem = map_operations::GetItem;
    using AddItem = map_operations::AddItem;
    using RemoveItem = map_operations::RemoveItem;
    using SetItem = map_operations::SetItem;
    using MutateItem = map_operations::MutateItem;
    using QueryPage = map_operations::QueryPage;
    using FetchContext = map_operations::FetchContext;
    using UpdateContext = map_operations::UpdateContext;
    using UpdateMetadata = map_operations::UpdateMetadata;
    using UpdateItemMetadata = map_operations::UpdateItemMetadata;
    using SetTtlSupersedes = map_operations::SetTtlSupersedes;
    using SetItemTtlSupersedes = map_operations::SetItemTtlSupersedes;
    using SetItemSupersedes = map_operations::SetItemSupersedes;
    using SetContextSupersedes = map_operations::SetContextSupersedes;

    static constexpr int kObjectType = 2;
    static constexpr const char kComponent[] = "Map";
    static constexpr const char kObjectTypeName[] = "map";

    static constexpr int32_t kNullContextCode = 54207;
    // A single-item read that found nothing.
    static constexpr int32_t kItemNotFoundCode = 54201;
    static constexpr const char kItemNotFoundMessage[] = "The specified Map Item does not exist";

    static constexpr const char kItemAddedEvent[] = "map_item_added";
    static constexpr const char kItemUpdatedEvent[] = "map_item_updated";
    static constexpr const char kItemRemovedEvent[] = "map_item_removed";
    static constexpr const char kRemovedEvent[] = "map_removed";
    static constexpr const char kContextUpdatedEvent[] = "map_context_updated";
    static constexpr const char kRevisionMember[] = "map_revision";
    static constexpr const char kUnknownEventMessage[] = "Notification of unknown type: ";
    // How log lines name an item and a page's cursor.
    static constexpr const char kKeyLabel[] = " key: ";
    static constexpr const char kFromLabel[] = " from key: ";

    static Key readKey(const nlohmann::json& event) { return event.at("item_key").get<std::string>(); }
    static GetItem makeGetItem(map_operations::Promise<map_operations::Item> caller, const Key& key,
                               bool reportMissing) {
        return GetItem(std::move(caller), nullptr, key, reportMissing);
    }
    static bool reportsMissing(const GetItem& operation) { return std::get<1>(operation.arguments); }
};

// A synchronised map: JSON items under the callers' keys, and one JSON
// context. It behaves as the list does, except that setItem adds a key the map
// has not cached, and that a mutation of a key the service does not hold
// creates the item.
class ZSMap final : public ZSCollection<ZSMap, MapTraits> {
public:
    static constexpr int32_t kEmptyKeyCode = 54209;
    static constexpr const char kEmptyKeyMessage[] = "Item key may not be empty";
    static constexpr int32_t kNullValueCode = 54206;
    static constexpr const char kNullValueMessage[] = "Item value may not be null";
    // A mutator that answers null for a key the service does not hold.
    static constexpr int32_t kNothingToMutateCode = 54201;
    static constexpr const char kNothingToMutateMessage[] = "Cannot apply current data mutator to non-existing item";

    using ZSCollection::ZSCollection;

    future<VoidResult> setItemTtl(const std::string& key, int ttl) override;
    future<ItemResult> getItem(const std::string& key) override;
    future<ItemResult> setItem(const std::string& key, nlohmann::json value,
                               std::shared_ptr<ZSMapItemMetadata> metadata) override;
    future<ItemResult> mutateItem(const std::string& key, std::shared_ptr<IZSMutator> mutator,
                                  std::shared_ptr<ZSMapItemMetadata> metadata) override;
    future<VoidResult> removeItem(const std::string& key) override;
    future<VoidResult> removeMap() override;

    // The key of an add was taken: the add becomes a write of the item there.
    void onCollectionItemAddConflictOccurred(int activityId, const std::string& itemUrl) override;
};

}  // namespace qrx
