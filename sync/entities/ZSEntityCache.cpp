/*
 * Builds the snapshots that ZSEntityCache stores and picks the one that survives an update; event
 * ids are not compared here, so the cache checks them beforehand where order matters.
 */
#include "sync/entities/ZSEntityCache.h"

#include <utility>

namespace qrx {

CachedEntity::CachedEntity(std::string sid, nlohmann::json data, std::string revision, int32_t lastEventId,
                           optional<int64_t> dateExpires, optional<int64_t> dateUpdated)
    : sid(std::move(sid)),
      data(data.is_null() ? nlohmann::json::object() : std::move(data)),
      revision(std::move(revision)),
      lastEventId(lastEventId),
      dateExpires(dateExpires),
      dateUpdated(dateUpdated) {}

std::shared_ptr<CachedEntity> mergeCachedEntity(const std::shared_ptr<CachedEntity>& current,
                                                const std::shared_ptr<CachedEntity>& incoming) {
    if (!incoming) return current;
    if (!current || current->removed) return incoming;
    if (incoming->dateExpires && incoming->dateUpdated) return incoming;
    // The incoming snapshot is shared with the caller, so the dates are filled in on a copy:
    // current dates 100 and 90 with an incoming dateUpdated of 95 alone give 100 and 95.
    auto merged = std::make_shared<CachedEntity>(*incoming);
    if (!merged->dateExpires) merged->dateExpires = current->dateExpires;
    if (!merged->dateUpdated) merged->dateUpdated = current->dateUpdated;
    return merged;
}

std::shared_ptr<CachedEntity> makeTombstone(int32_t lastEventId) {
    auto tombstone = std::make_shared<CachedEntity>(std::string(), nlohmann::json(), std::string(), lastEventId,
                                                    std::nullopt, std::nullopt);
    // The constructor turned the null passed above into an empty object, so null has to be set
    // after construction.
    tombstone->data = nullptr;
    tombstone->removed = true;
    return tombstone;
}

}  // namespace qrx
