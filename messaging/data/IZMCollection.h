#pragma once

#include <cstdint>

#include <boost/signals2/signal.hpp>

#include "transport/http/ZErrorInfo.h"

namespace qrx {

// (old state id, new state id), as a state machine's own signal carries them.
using ZMStateChangedSignal = boost::signals2::signal<void(int32_t, int32_t)>;

// What a conversation does with its participants and its messages alike:
// start and stop their synchronisation and follow their state.
class IZMCollection {
public:
    // Starts, or restarts, the synchronisation from the current state.
    virtual void initialize() = 0;
    // Unsubscribes from the sync object and returns to state 0.
    virtual void deinitialize() = 0;
    // Fails pending work with the record and enters the shutdown state.
    virtual void shutdown(const ZErrorInfo& error) = 0;
    // The current state id, read without a lock.
    virtual int32_t getCollectionState() const = 0;
    // Every transition.
    virtual ZMStateChangedSignal& stateChanged() = 0;
    virtual ~IZMCollection() = default;
};

}  // namespace qrx
