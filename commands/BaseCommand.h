#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "commands/CommandRetrier.h"
#include "commands/parseCommandResult.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/ZUri.h"
#include "foundation/future.h"
#include "transport/http/IZNHttpTransport.h"
#include "transport/http/ZNHttpRequest.h"

namespace qrx {

// A messaging-service command: one URL, one method and, for changes, one JSON
// body. Built by the code that needs it, executed once and dropped; the
// future of an execution never refers to the command object.
class BaseCommand {
public:
    BaseCommand(std::weak_ptr<AbstractExecutor> executor, std::string name, ZUri url,
                std::chrono::milliseconds timeout);
    virtual ~BaseCommand();

    BaseCommand(const BaseCommand&) = delete;
    BaseCommand& operator=(const BaseCommand&) = delete;

    virtual std::shared_ptr<ZNHttpRequest> createRequest() const = 0;

    // Builds the request and starts a command retrier for it. Cancelling the
    // future cancels the command ("Cancelled by user").
    cancellable_future<CommandRetrier::Result> sendCommand(std::weak_ptr<IZNHttpTransport> transport) const;

    const std::string& commandName() const { return name; }

protected:
    // sendCommand, with the reply built into an R by parseCommandResult.
    template <typename R>
    cancellable_future<ZOperationResult<std::shared_ptr<R>>> sendAndParse(
        std::weak_ptr<IZNHttpTransport> transport) const {
        return sendCommand(std::move(transport)).then([name = name](const CommandRetrier::Result& result) {
            return parseCommandResult<R>(name, result);
        });
    }

    std::weak_ptr<AbstractExecutor> executor;
    std::string name;
    ZUri url;
    // The time limit of each transmission and the time budget of the whole command.
    std::chrono::milliseconds timeout;
};

}  // namespace qrx
