#pragma once

#include <cstdint>

namespace qrx {

// Base of every state object. Each kind of object declares its events in its
// own state base derived from this one.
class ZMState {
public:
    virtual ~ZMState() = default;

    virtual void onEnter(int32_t /*previousState*/) {}
    virtual void onExit(int32_t /*nextState*/) {}
};

}  // namespace qrx
