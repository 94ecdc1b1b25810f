#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/IZSOpenOptions.h"
#include "sync/core/ZSOperationResult.h"

namespace qrx {

// The first action of a newly made entity: create it on the service or open
// it there. Either future delivers the entity itself once it is open.
template <typename Interface>
class IZSOpenable {
public:
    using Result = ZSOperationResult<std::shared_ptr<Interface>>;

    // ttl in seconds, -1 for none.
    virtual future<Result> create(const std::string& uniqueName, const std::string& purpose,
                                  const nlohmann::json& payload, int ttl,
                                  optional<std::chrono::milliseconds> timeout) = 0;
    // id: sid or unique name. With noErrorReport the failure reaches only the future.
    virtual future<Result> open(const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy strategy,
                                optional<std::chrono::milliseconds> timeout) = 0;
    virtual ~IZSOpenable() = default;
};

}  // namespace qrx
