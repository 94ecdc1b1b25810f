/*
 * Feeds results from several threads into one promise, with an atomic flag as the quick exit and a
 * mutex so that one caller completes it.
 */
#include "notification/promise_combiner.h"

#include <utility>

#include "foundation/SyncExecutor.h"

namespace qrx {

promise_combiner::promise_combiner(int expectedCount)
    : expectedCount_(expectedCount), promise_(executors::Sync::instance()) {}

void promise_combiner::add(const ZOperationResult<void>& result) {
    if (completed_.load()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (completed_.load()) return;
    if (!result.isSuccessful()) {
        // Set before the promise completes: handlers run inline with the mutex held, and one that
        // calls add again leaves at the first check.
        completed_.store(true);
        promise_.setValue(result);
        return;
    }
    if (++successCount_ == expectedCount_) {
        completed_.store(true);
        promise_.setValue(result);
    }
}

void promise_combiner::addError(std::exception_ptr error) {
    if (completed_.load()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (completed_.exchange(true)) return;
    promise_.setException(std::move(error));
}

}  // namespace qrx
