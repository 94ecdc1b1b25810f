#include "commands/BaseCommand.h"

#include <utility>

#include "commands/commandReplies.h"

namespace qrx {

BaseCommand::BaseCommand(std::weak_ptr<AbstractExecutor> executor, std::string name, ZUri url,
                         std::chrono::milliseconds timeout)
    : executor(std::move(executor)), name(std::move(name)), url(std::move(url)), timeout(timeout) {}

BaseCommand::~BaseCommand() = default;

cancellable_future<CommandRetrier::Result> BaseCommand::sendCommand(std::weak_ptr<IZNHttpTransport> transport) const {
    vrtLog(LogLevel::Debug) << CommandTag{name} << "sendCommand";
    std::shared_ptr<ZNHttpRequest> request = createRequest();
    auto retrier = std::make_shared<CommandRetrier>(executor, std::move(transport), std::move(request), name, timeout);
    retrier->start();
    // The chain keeps the retrier alive until its result has passed, and no longer:
    // the retrier owns the promise that owns this step.
    return retrier->getFuture().then([retrier](CommandRetrier::Result result) mutable {
        retrier.reset();
        return result;
    });
}

}  // namespace qrx
