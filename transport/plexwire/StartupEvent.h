#pragma once

#include <cstdint>
#include <string>

#include "foundation/optional.h"

namespace qrx::plexwire {

// A span of the client's start-up, for a transport that reports such timings.
struct StartupEvent {
    int64_t startNs = 0;  // steady clock
    int64_t endNs = 0;    // steady clock
    std::string name;
    std::string description;
    optional<std::string> firstText;
    optional<std::string> secondText;
};

}  // namespace qrx::plexwire
