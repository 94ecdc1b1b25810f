/*
 * Executes posted work inside post() itself, so an exception from it reaches the poster; nothing
 * here runs the separately held event loop.
 */
#include "foundation/SyncExecutor.h"

namespace qrx::executors {

std::weak_ptr<AbstractExecutor> Sync::instance() {
    static const std::shared_ptr<AbstractExecutor> executor = std::make_shared<Sync>();
    return executor;
}

boost::asio::io_context& Sync::ioContext() {
    static boost::asio::io_context context;
    return context;
}

bool Sync::post(std::function<void()> function) {
    function();
    return true;
}

}  // namespace qrx::executors
