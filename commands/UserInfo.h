#pragma once

#include <nlohmann/json.hpp>

namespace qrx {

// The result of editing the user: the reply's success is all there is to read.
struct UserInfo {
    explicit UserInfo(const nlohmann::json&) {}
};

}  // namespace qrx
