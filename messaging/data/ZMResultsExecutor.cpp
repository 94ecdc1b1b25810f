#include "messaging/data/ZMResultsExecutor.h"

#include <boost/asio/post.hpp>

namespace qrx {

ZMResultsExecutor::ZMResultsExecutor(std::weak_ptr<AbstractExecutor> executor) : executor_(std::move(executor)) {}

void ZMResultsExecutor::post(std::function<void()> task) const {
    // Straight onto the event loop: an executor's own post may run the task
    // inline (the synchronous one does), which a caller must never see.
    if (const auto executor = executor_.lock()) boost::asio::post(executor->ioContext(), std::move(task));
}

}  // namespace qrx
