#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "foundation/jsonInput.h"

namespace qrx::fuzz {

// What the library's checked conversion makes of an outside JSON value: the
// integer, or nothing where it refuses the value (out of range, not a number).
// The readers that take integers from outside input must agree with it.
template <typename Int>
std::optional<Int> checkedInteger(const nlohmann::json& value) {
    try {
        return jsonInteger<Int>(value);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace qrx::fuzz
