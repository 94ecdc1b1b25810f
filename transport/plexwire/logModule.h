#pragma once

namespace qrx::plexwire {

// Module tag of the transport's log lines; statements keep only a pointer to it.
inline constexpr const char kLogModule[] = "Plexwire";

}  // namespace qrx::plexwire
