/*
 * Copies the version fields of a reply into a DocumentRevision; a missing required field throws
 * out of read(), so the caller gets no partly filled state.
 */
#include "sync/activities/DocumentRevision.h"

#include "sync/activities/activityRules.h"
#include "sync/activities/getJsonTimestamp.h"

namespace qrx {

DocumentRevision DocumentRevision::read(const nlohmann::json& reply) {
    DocumentRevision state;
    state.revision = activity_rules::requiredString(reply, "revision");
    state.lastEventId = activity_rules::requiredInt32(reply, "last_event_id");
    state.dateExpires = getJsonTimestamp(reply, "date_expires");
    state.dateUpdated = getJsonTimestamp(reply, "date_updated");
    return state;
}

}  // namespace qrx
