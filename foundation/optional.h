#pragma once

#include <optional>

namespace qrx {

// The library's optional value: the standard one, so that it meets every
// standard algorithm and std::nullopt.
template <typename T>
using optional = std::optional<T>;

}  // namespace qrx
