#pragma once

#include <nlohmann/json.hpp>

namespace qrx {

// The result of joining, adding and editing participants: the reply's success
// is all there is to read.
struct ParticipantInfo {
    explicit ParticipantInfo(const nlohmann::json&) {}
};

}  // namespace qrx
