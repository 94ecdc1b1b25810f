#pragma once

#include <cstdint>

namespace qrx {

// The subscription state an entity is told.
enum class ZSSubscriptionState : int32_t {
    Unsubscribed = 0,  // the service confirmed a cancel
    Pending = 1,       // an establish request for the object is being sent
    Streaming = 2,     // told just before each event routed to the entity
    Established = 3,   // the service confirmed with a completed replay
    Failed = 4,        // the service reported a failure; the error follows
};

}  // namespace qrx
