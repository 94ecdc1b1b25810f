#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "commands/BaseMutateCommand.h"
#include "commands/parseCommandResult.h"

namespace qrx {

namespace details {
// POST of the body written compactly (UTF-8 as it is; invalid UTF-8 raises the
// JSON library's error) with its content type, its length in bytes and the
// mutation identifier.
std::shared_ptr<ZNHttpRequest> makeJsonPostRequest(const ZUri& url, std::chrono::milliseconds timeout,
                                                   const std::string& mutationId, const nlohmann::json& body);
}  // namespace details

// A POST with a JSON body whose reply is built into an R.
template <typename R>
class BasePostCommand : public BaseMutateCommand {
public:
    using BaseMutateCommand::BaseMutateCommand;
    using Result = ZOperationResult<std::shared_ptr<R>>;

    std::shared_ptr<ZNHttpRequest> createRequest() const override {
        return details::makeJsonPostRequest(url, timeout, mutationId, createPayload());
    }
    virtual nlohmann::json createPayload() const = 0;

    cancellable_future<Result> execute(std::weak_ptr<IZNHttpTransport> transport) const {
        return this->template sendAndParse<R>(std::move(transport)).then(&requireValue<R>);
    }
};

}  // namespace qrx
