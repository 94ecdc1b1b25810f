#pragma once

#include <nlohmann/json.hpp>

namespace qrx {

// The caller's change of an object's data, run against the data as last read.
class IZSMutator {
public:
    // The new data, or null to leave the data as it is.
    virtual nlohmann::json mutate(nlohmann::json data) = 0;
    virtual ~IZSMutator() = default;
};

}  // namespace qrx
