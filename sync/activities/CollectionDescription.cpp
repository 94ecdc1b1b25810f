/*
 * Copies the fields of a create or open reply into a local description that is returned only after
 * each required field was found, so a caller gets a full description or an exception.
 */
#include "sync/activities/CollectionDescription.h"

#include "sync/activities/activityRules.h"
#include "sync/activities/getJsonTimestamp.h"

namespace qrx {

using namespace activity_rules;

CollectionDescription CollectionDescription::read(const nlohmann::json& reply) {
    CollectionDescription description;
    description.sid = requiredString(reply, "sid");
    description.revision = requiredString(reply, "revision");
    description.lastEventId = requiredInt32(reply, "last_event_id");
    // Both URLs sit one level down, so a reply without "links" fails here.
    const nlohmann::json& links = requiredValue(reply, "links");
    description.itemsUrl = requiredString(links, "items");
    description.contextUrl = requiredString(links, "context");
    description.dateExpires = getJsonTimestamp(reply, "date_expires");
    description.dateUpdated = getJsonTimestamp(reply, "date_updated");
    return description;
}

}  // namespace qrx
