#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

// What the service pushes: an object's event, or the answer to a subscription.
enum class TesselPushKind { Event, Confirmation };

// What becomes of the pushes of a kind: sent, held back until released,
// dropped, or sent twice.
enum class TesselPushMode { Pass, Hold, Drop, Duplicate };

// The pushed messages in the order the service made them, on their way to the
// sink, with the faults of the pushes applied as they join.
class TesselOutbox {
public:
    using Sink = std::function<void(const TesselMessage&)>;

    void setSink(Sink sink);
    void add(TesselPushKind kind, TesselMessage message);

    void setMode(TesselPushKind kind, TesselPushMode mode);
    // Sends what is held of the kind, as held or last first; how many there were.
    std::size_t release(TesselPushKind kind, bool lastFirst);
    // Whether anything waits for flush().
    bool waiting() const;

    // While closed nothing joins and what waits is lost, as on a connection
    // that is down; what is held stays held.
    void setOpen(bool open);

    // Hands what waits to the sink in order, outside the lock; while one caller
    // drains, others leave what they added to it.
    void flush();

private:
    static std::size_t slot(TesselPushKind kind) { return kind == TesselPushKind::Event ? 0 : 1; }

    mutable std::mutex mutex_;
    Sink sink_;
    std::deque<TesselMessage> waiting_;
    std::vector<TesselMessage> held_[2];
    TesselPushMode modes_[2] = {TesselPushMode::Pass, TesselPushMode::Pass};
    bool open_ = true;
    bool draining_ = false;
};

}  // namespace qrx::testing
