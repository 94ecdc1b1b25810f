/*
 * Files events under their object's sid and queues a message for those whose object is subscribed
 * at that moment. The history grows with or without a subscription and survives its end, which is
 * what lets a later subscribe catch up.
 */
#include "tests/support/tessel/TesselEventLog.h"

namespace qrx::testing {

void TesselEventLog::record(const TesselObject& object, const TesselEvent& event) {
    history_[object.sid].push_back(event);
    if (subscribed(object.sid)) outbox_.add(TesselPushKind::Event, message(object.kind, event), object.sid);
}

std::vector<TesselEvent> TesselEventLog::history(const std::string& sid) const {
    auto found = history_.find(sid);
    return found == history_.end() ? std::vector<TesselEvent>() : found->second;
}

void TesselEventLog::subscribe(const TesselObject& object, int64_t lastEventId) {
    if (lastEventId >= 0) {
        for (const TesselEvent& event : history(object.sid)) {
            // With events 3, 4 and 5 recorded and a lastEventId of 4, only 5 is sent again.
            if (event.id > lastEventId) outbox_.add(TesselPushKind::Event, message(object.kind, event), object.sid);
        }
    }
    // Subscribing twice keeps a single entry, though the replay above runs each time.
    subscribed_[object.sid] = object.kind;
}

void TesselEventLog::unsubscribe(const std::string& sid) { subscribed_.erase(sid); }

void TesselEventLog::unsubscribeAll() { subscribed_.clear(); }

bool TesselEventLog::subscribed(const std::string& sid) const { return subscribed_.count(sid) > 0; }

TesselMessage TesselEventLog::message(TesselKind kind, const TesselEvent& event) const {
    const nlohmann::json payload = {{"event_type", event.type}, {"event", event.payload}};
    return {kindMessageTypes_ ? tessel_wire::kindMessageType(kind) : tessel_wire::kEventMessageType, payload.dump()};
}

}  // namespace qrx::testing
