#pragma once

#include <cstdint>

namespace qrx {

// What changed, and how far the client's synchronisation got: integers that
// travel to the listener unchanged.
using ZMChannelUpdate = int32_t;
using ZMMessageUpdate = int32_t;
using ZMMemberUpdate = int32_t;
using ZMUserUpdate = int32_t;
using ZMClientSynchronization = int32_t;

}  // namespace qrx
