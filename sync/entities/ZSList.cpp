/*
 * Turns callers' requests on a list into actions of its collection's queue and answers with a
 * future. Writes that carry data are checked first, so a refused one is never queued; the rest go
 * straight to the shared queue methods.
 */
#include "sync/entities/ZSList.h"

#include <utility>

namespace qrx {

future<ZSList::VoidResult> ZSList::setItemTtl(int64_t index, int ttl) {
    // Its failure is the caller's alone.
    return queueSetItemTtl(index, ttl, false);
}

future<ZSList::ItemResult> ZSList::addItem(nlohmann::json data, std::shared_ptr<ZSListItemMetadata> metadata) {
    // Only JSON null is refused, with status 400 and code 54156; an empty string, array or object
    // passes.
    if (data.is_null()) return refuse<ItemResult>(ZErrorInfo(400, kNullDataCode, kNullDataMessage));
    ItemPromise caller(executor_);
    future<ItemResult> result = caller.getFuture();
    // The future had to be taken first, since the promise moves into the operation here.
    addAction(makeAction(ListTraits::AddItem(std::move(caller), copyOf(metadata), std::move(data)), true));
    return result;
}

future<ZSList::ItemResult> ZSList::getItem(int64_t index) { return queueGetItem(index); }

future<ZSList::ItemResult> ZSList::setItem(int64_t index, nlohmann::json data,
                                           std::shared_ptr<ZSListItemMetadata> metadata) {
    if (data.is_null()) return refuse<ItemResult>(ZErrorInfo(400, kNullDataCode, kNullDataMessage));
    return queueSetItem(index, std::move(data), copyOf(metadata));
}

future<ZSList::ItemResult> ZSList::mutateItem(int64_t index, std::shared_ptr<IZSMutator> mutator,
                                              std::shared_ptr<ZSListItemMetadata> metadata) {
    // No null test is made, as the call brings a mutator and no data.
    return queueMutateItem(index, std::move(mutator), copyOf(metadata));
}

future<ZSList::VoidResult> ZSList::removeItem(int64_t index) { return queueRemoveItem(index); }

future<ZSList::VoidResult> ZSList::removeList() { return queueRemove(); }

}  // namespace qrx
