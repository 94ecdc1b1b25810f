#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/tessel/TesselOutbox.h"
#include "tests/support/tessel/TesselStore.h"

namespace qrx::testing {

// Every event of every object, kept for replay, and the objects this client
// is subscribed to, whose events go to the outbox as they happen.
class TesselEventLog {
public:
    explicit TesselEventLog(TesselOutbox& outbox) : outbox_(outbox) {}

    // Events go out as "zelkor.tessel.event", or with this set as the type of
    // their object's kind (a stream's events keep the event type).
    void setKindMessageTypes(bool on) { kindMessageTypes_ = on; }

    void record(const TesselObject& object, const TesselEvent& event);
    std::vector<TesselEvent> history(const std::string& sid) const;

    // Pushes the object's events newer than lastEventId (all from 0, none when
    // negative), then its events as they happen.
    void subscribe(const TesselObject& object, int64_t lastEventId);
    void unsubscribe(const std::string& sid);
    // As the service forgets a connection that went down.
    void unsubscribeAll();
    bool subscribed(const std::string& sid) const;

    TesselMessage message(TesselKind kind, const TesselEvent& event) const;

private:
    TesselOutbox& outbox_;
    std::map<std::string, std::vector<TesselEvent>> history_;
    std::map<std::string, TesselKind> subscribed_;
    bool kindMessageTypes_ = false;
};

}  // namespace qrx::testing
