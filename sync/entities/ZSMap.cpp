#include "sync/entities/ZSMap.h"

#include <utility>

#include "foundation/SyncExecutor.h"

namespace qrx {

future<ZSMap::VoidResult> ZSMap::setItemTtl(const std::string& key, int ttl) {
    // Without a key the ttl would go to the items URL, where it adds an item.
    if (key.empty()) return refuse<VoidResult>(ZErrorInfo(400, kEmptyKeyCode, kEmptyKeyMessage));
    return queueSetItemTtl(key, ttl, true);
}

future<ZSMap::ItemResult> ZSMap::getItem(const std::string& key) {
    if (key.empty()) return refuse<ItemResult>(ZErrorInfo(400, kEmptyKeyCode, kEmptyKeyMessage));
    return queueGetItem(key);
}

future<ZSMap::ItemResult> ZSMap::setItem(const std::string& key, nlohmann::json value,
                                         std::shared_ptr<ZSMapItemMetadata> metadata) {
    if (key.empty()) return refuse<ItemResult>(ZErrorInfo(400, kEmptyKeyCode, kEmptyKeyMessage));
    if (value.is_null()) return refuse<ItemResult>(ZErrorInfo(400, kNullValueCode, kNullValueMessage));
    if (itemCache_->findItem(key)) return queueSetItem(key, std::move(value), copyOf(metadata));
    // A key the map has not seen is added; should the service hold it
    // already, the add becomes a write of it.
    ItemPromise caller(executor_);
    future<ItemResult> result = caller.getFuture();
    addAction(makeAction(MapTraits::AddItem(std::move(caller), copyOf(metadata), key, std::move(value)), true),
              map_operations::AddItemSupersedes());
    return result;
}

future<ZSMap::ItemResult> ZSMap::mutateItem(const std::string& key, std::shared_ptr<IZSMutator> mutator,
                                            std::shared_ptr<ZSMapItemMetadata> metadata) {
    if (key.empty()) return refuse<ItemResult>(ZErrorInfo(400, kEmptyKeyCode, kEmptyKeyMessage));
    return queueMutateItem(key, std::move(mutator), copyOf(metadata));
}

future<ZSMap::VoidResult> ZSMap::removeItem(const std::string& key) {
    if (key.empty()) return refuse<VoidResult>(ZErrorInfo(400, kEmptyKeyCode, kEmptyKeyMessage));
    return queueRemoveItem(key);
}

future<ZSMap::VoidResult> ZSMap::removeMap() { return queueRemove(); }

void ZSMap::onCollectionItemAddConflictOccurred(int activityId, const std::string& itemUrl) {
    replaceAction(activityId, [this, &itemUrl](const std::shared_ptr<Action>& conflicted) {
        if (auto* add = operationAs<MapTraits::AddItem>(*conflicted)) {
            ActionReplaceHelper helper;
            helper.add(makeAction(MapTraits::SetItem(std::move(add->waiters), add->metadata, itemUrl,
                                                     std::get<0>(add->arguments), std::get<1>(add->arguments)),
                                  true));
            return helper;
        }
        if (conflicted->operation->kind == MapOperation::MutateItem) {
            // Mutated again on null, the insert would meet the same conflict:
            // the item is read first, as for a lost mutation.
            return rebuildMutation(conflicted);
        }
        log(LogLevel::Error) << "Unexpected operation code: " << static_cast<int>(conflicted->operation->kind);
        conflicted->operation->failWaiters(ZErrorInfo(0, error_codes::kCancelled, entity_queue::kNotStartedMessage));
        return ActionReplaceHelper();
    });
}

}  // namespace qrx
