#include "sync/activities/StreamDescription.h"

#include "sync/activities/activityRules.h"
#include "sync/activities/getJsonTimestamp.h"

namespace qrx {

StreamDescription StreamDescription::read(const nlohmann::json& reply) {
    StreamDescription stream;
    stream.sid = activity_rules::requiredString(reply, "sid");
    stream.url = activity_rules::requiredString(reply, "url");
    // A "links" that is no object fails the lookup as a type error.
    stream.messagesUrl = activity_rules::requiredString(activity_rules::requiredValue(reply, "links"), "messages");
    stream.dateExpires = getJsonTimestamp(reply, "date_expires");
    return stream;
}

}  // namespace qrx
