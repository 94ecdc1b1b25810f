/*
 * Turns the "items" member of a reply into item records, one readItem call for each element, with
 * the object type deciding which id is read.
 */
#include "sync/activities/collectionItems.h"

#include <memory>

#include "foundation/jsonInput.h"
#include "sync/activities/activityRules.h"
#include "sync/activities/getJsonTimestamp.h"

namespace qrx {

using namespace activity_rules;

namespace {

std::shared_ptr<ZSItemQueryResult> readItem(const nlohmann::json& item, int objectType) {
    auto result = std::make_shared<ZSItemQueryResult>();
    result->url = requiredString(item, "url");
    // Only the id member that fits the type is filled; for a type other than list or map neither
    // is read.
    if (objectType == kListType) {
        result->id.index = jsonInteger<int64_t>(requiredValue(item, "index"));
    } else if (objectType == kMapType) {
        result->id.key = requiredString(item, "key");
    }
    result->revision = requiredString(item, "revision");
    result->lastEventId = requiredInt32(item, "last_event_id");
    result->data = requiredValue(item, "data");
    // The two dates may be missing, unlike the members above.
    result->dateExpires = getJsonTimestamp(item, "date_expires");
    result->dateUpdated = getJsonTimestamp(item, "date_updated");
    return result;
}

}  // namespace

IZSCollectionActivityObserver::Items readCollectionItems(const nlohmann::json& reply, int objectType) {
    IZSCollectionActivityObserver::Items items;
    if (!reply.is_object()) return items;
    const auto found = reply.find("items");
    if (found == reply.end() || !(found->is_array() || found->is_object())) return items;
    items.reserve(found->size());
    // Iterating a JSON object yields its values, so both shapes share this loop. If the third of
    // three items throws, the two already read are discarded with the local vector.
    for (const nlohmann::json& item : *found) items.push_back(readItem(item, objectType));
    return items;
}

}  // namespace qrx
