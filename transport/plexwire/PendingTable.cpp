/*
 * Keeps one entry per operation in two hash indexes, so a single lookup finds its future by either
 * identifier. Lookups and removals hand out shared ownership, so a future outlives its entry for
 * as long as the caller holds it.
 */
#include "transport/plexwire/PendingTable.h"

namespace qrx::plexwire {

void PendingTable::insert(const std::string& requestId, std::shared_ptr<JniFuture> future) {
    if (!future) return;
    const auto& byRequestId = entries_.get<ByRequestId>();
    // The request index would itself accept a duplicate, so it is checked here; a repeated future
    // identifier is refused by the unique index.
    if (!requestId.empty() && byRequestId.find(requestId) != byRequestId.end()) return;
    const int futureId = future->id();
    entries_.insert(PendingEntry{futureId, requestId, std::move(future)});
}

std::shared_ptr<JniFuture> PendingTable::eraseByFutureId(int futureId) {
    auto& byFutureId = entries_.get<ByFutureId>();
    auto found = byFutureId.find(futureId);
    if (found == byFutureId.end()) return nullptr;
    // Copied first, because erase destroys the entry that found points to.
    std::shared_ptr<JniFuture> future = found->future;
    byFutureId.erase(found);
    return future;
}

std::shared_ptr<JniFuture> PendingTable::findByFutureId(int futureId) const {
    const auto& byFutureId = entries_.get<ByFutureId>();
    auto found = byFutureId.find(futureId);
    return found == byFutureId.end() ? nullptr : found->future;
}

std::shared_ptr<JniFuture> PendingTable::findByRequestId(const std::string& requestId) const {
    if (requestId.empty()) return nullptr;
    const auto& byRequestId = entries_.get<ByRequestId>();
    auto found = byRequestId.find(requestId);
    return found == byRequestId.end() ? nullptr : found->future;
}

}  // namespace qrx::plexwire
