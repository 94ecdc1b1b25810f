#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

// What the service pushes: an object's event, or the answer to a subscription.
enum class TesselPushKind { Event, Confirmation };

// What becomes of the pushes of a kind: sent, held back until released,
// dropped, or sent twice.
enum class TesselPushMode { Pass, Hold, Drop, Duplicate };

// The order in which held pushes go when released.
enum class TesselRelease {
    AsHeld,
    // Objects last first, each object's own events still in the order made:
    // the service keeps one object's events in order, which its replay after
    // the subscriber's last event id relies on.
    ObjectsLastFirst,
    // Every push last first, one object's own events too: a service out of
    // order, for tests of a client that must bear it.
    LastFirst,
};

// The pushed messages in the order the service made them, on their way to the
// sink, with the faults of the pushes applied as they join. While an object
// has events held, its later events are held behind them whatever the mode,
// so that no event of it overtakes another.
class TesselOutbox {
public:
    using Sink = std::function<void(const TesselMessage&)>;

    void setSink(Sink sink);
    // object: the sid an event is of; empty for a push of no one object.
    void add(TesselPushKind kind, TesselMessage message, const std::string& object = {});

    void setMode(TesselPushKind kind, TesselPushMode mode);
    // Sends what is held of the kind in the order asked; how many there were.
    std::size_t release(TesselPushKind kind, TesselRelease order);
    // Whether anything waits for flush().
    bool waiting() const;

    // While closed nothing joins and what waits is lost, as on a connection
    // that is down; what is held stays held.
    void setOpen(bool open);

    // Hands what waits to the sink in order, outside the lock; while one caller
    // drains, others leave what they added to it.
    void flush();

private:
    struct Held {
        TesselMessage message;
        std::string object;
    };

    bool holdsEventsOf(const std::string& object) const;

    static std::size_t slot(TesselPushKind kind) { return kind == TesselPushKind::Event ? 0 : 1; }

    mutable std::mutex mutex_;
    Sink sink_;
    std::deque<TesselMessage> waiting_;
    std::vector<Held> held_[2];
    TesselPushMode modes_[2] = {TesselPushMode::Pass, TesselPushMode::Pass};
    bool open_ = true;
    bool draining_ = false;
};

}  // namespace qrx::testing
