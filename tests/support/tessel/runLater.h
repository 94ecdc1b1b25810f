#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/AbstractExecutor.h"

namespace qrx::testing {

// Arms one of the executor's timers to run `work` once `delay` has passed on
// its clock, and lets the timer go after; false when no timer could be armed.
bool runAfter(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay,
              std::function<void()> work);

// Runs `work` on the executor after `delay`, or at its next turn for none;
// not at all once the executor or its timers are gone.
void runLater(const std::weak_ptr<AbstractExecutor>& executor, std::chrono::milliseconds delay,
              std::function<void()> work);

}  // namespace qrx::testing
