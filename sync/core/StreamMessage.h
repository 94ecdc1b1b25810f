#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace qrx::tessel {

// One message published to a stream. Made fresh for each notification and
// never changed: observers on any thread may share it.
struct StreamMessage {
    StreamMessage(std::string sid, nlohmann::json data) : sid(std::move(sid)), data(std::move(data)) {}

    std::string sid;  // the service's sid of the message
    nlohmann::json data;
};

}  // namespace qrx::tessel
