#pragma once

#include <atomic>
#include <exception>
#include <mutex>

#include "foundation/future.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

// Joins several results into one: the first failure, or success once the
// expected number of successes has arrived. Results after that are dropped.
// The combined future's handlers run on the thread whose result decides.
// Held in a shared pointer by every continuation that feeds it.
class promise_combiner {
public:
    explicit promise_combiner(int expectedCount);

    future<ZOperationResult<void>> getFuture() { return promise_.getFuture(); }

    void add(const ZOperationResult<void>& result);
    // A feeding future that ended in an exception instead of a result: a failure.
    void addError(std::exception_ptr error);

private:
    int successCount_ = 0;
    const int expectedCount_;
    promise<ZOperationResult<void>> promise_;
    std::atomic<bool> completed_{false};
    std::mutex mutex_;
};

}  // namespace qrx
