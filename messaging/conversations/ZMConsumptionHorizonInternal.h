#pragma once

#include <cstdint>

#include "foundation/optional.h"
#include "messaging/data/IZMResult.h"

namespace qrx {

// The user's read position in one conversation, as its message collection
// feeds it.
class ZMConsumptionHorizonInternal {
public:
    // The result and the conversation's unread-message count, when the service gave one.
    using Callback = ZMCallback<optional<int32_t>>;

    virtual ~ZMConsumptionHorizonInternal() = default;
    // The index of the last message read; -1 when none is read.
    virtual void add(int64_t index, Callback callback) = 0;
    // The quiet time after each report; 0 or below keeps the current one.
    virtual void setInterval(int64_t seconds) = 0;
    // Stops for good: nothing more is sent.
    virtual void deinitialize() = 0;
};

}  // namespace qrx
