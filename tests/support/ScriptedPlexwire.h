#pragma once

#include <memory>
#include <utility>

#include "tests/support/IdlePlexwire.h"
#include "tests/support/ScriptedTransport.h"

namespace qrx::testing {

// The plexwire client as the commands use it: requests only, answered by the
// scripted transport.
class ScriptedPlexwire : public IdlePlexwire {
public:
    explicit ScriptedPlexwire(std::shared_ptr<ScriptedTransport> transport) : transport_(std::move(transport)) {}
    cancellable_future<Result> sendRequest(std::shared_ptr<IZNHttpRequest> request) override {
        return transport_->sendRequest(std::move(request));
    }
    using IZNHttpTransport::sendRequest;

private:
    const std::shared_ptr<ScriptedTransport> transport_;
};

}  // namespace qrx::testing
