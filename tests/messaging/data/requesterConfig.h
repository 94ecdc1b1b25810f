#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/ZUri.h"
#include "messaging/data/ZMHTTPRequester.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "tests/support/messaging/MessagingService.h"

namespace qrx::testing {

// A requester's configuration with the links the simulated service's client
// configuration names, as the client would build it; the clock is the steady one.
inline ZMHTTPRequesterConfig requesterConfig(const MessagingService& service, int32_t cacheIntervalSeconds,
                                             std::shared_ptr<ZMResultsExecutor> results) {
    const nlohmann::json links = service.configuration()["links"];
    const auto link = [&](const char* name) { return ZUri(links[name].get<std::string>()); };
    return ZMHTTPRequesterConfig{link("conversations"), link("my_conversations"), link("users"),
                                 link("messages_receipts"), cacheIntervalSeconds, std::move(results),
                                 steadyClockNanoseconds};
}

}  // namespace qrx::testing
