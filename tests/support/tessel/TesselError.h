#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace qrx::testing {

// A request the simulated service refuses: the status it answers and the body
// {"code", "message"} with any further members.
class TesselError : public std::runtime_error {
public:
    TesselError(int status, int code, const std::string& message, nlohmann::json extra = nlohmann::json::object())
        : std::runtime_error(message), status(status), code(code), extra(std::move(extra)) {}

    int status;
    int code;
    nlohmann::json extra;
};

}  // namespace qrx::testing
