#pragma once

#include <memory>

#include "commands/BaseCommand.h"
#include "commands/parseCommandResult.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

// A GET with no headers and no body whose reply is built into an R.
template <typename R>
class BaseGetCommand : public BaseCommand {
public:
    using BaseCommand::BaseCommand;
    using Result = ZOperationResult<std::shared_ptr<R>>;

    std::shared_ptr<ZNHttpRequest> createRequest() const override {
        return makeHttpRequest(url, ZNHttpMethod::GET, ZNHttpHeaders{}, timeout, nullptr);
    }

    cancellable_future<Result> execute(std::weak_ptr<IZNHttpTransport> transport) const {
        return this->template sendAndParse<R>(std::move(transport)).then(&requireValue<R>);
    }
};

}  // namespace qrx
