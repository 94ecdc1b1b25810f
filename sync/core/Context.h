#pragma once

#include <nlohmann/json.hpp>
#include <utility>

namespace qrx::tessel {

// The context of a list or a map, shared like their items.
struct Context {
    explicit Context(nlohmann::json data) : data(std::move(data)) {}

    nlohmann::json data;
};

}  // namespace qrx::tessel
