#include "tests/support/tessel/TesselOutbox.h"

#include <algorithm>
#include <utility>

namespace qrx::testing {

void TesselOutbox::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void TesselOutbox::add(TesselPushKind kind, TesselMessage message) {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (modes_[slot(kind)]) {
        case TesselPushMode::Pass:
            if (open_) waiting_.push_back(std::move(message));
            break;
        case TesselPushMode::Hold:
            held_[slot(kind)].push_back(std::move(message));
            break;
        case TesselPushMode::Drop:
            break;
        case TesselPushMode::Duplicate:
            if (open_) {
                waiting_.push_back(message);
                waiting_.push_back(std::move(message));
            }
            break;
    }
}

void TesselOutbox::setMode(TesselPushKind kind, TesselPushMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    modes_[slot(kind)] = mode;
}

std::size_t TesselOutbox::release(TesselPushKind kind, bool lastFirst) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TesselMessage> released = std::move(held_[slot(kind)]);
    held_[slot(kind)].clear();
    if (lastFirst) std::reverse(released.begin(), released.end());
    if (open_) {
        for (TesselMessage& message : released) waiting_.push_back(std::move(message));
    }
    return released.size();
}

bool TesselOutbox::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !waiting_.empty();
}

void TesselOutbox::setOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    if (!open) waiting_.clear();
}

void TesselOutbox::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (draining_) return;
    draining_ = true;
    while (!waiting_.empty()) {
        TesselMessage message = std::move(waiting_.front());
        waiting_.pop_front();
        Sink sink = sink_;
        lock.unlock();
        try {
            if (sink) sink(message);
        } catch (...) {
            lock.lock();
            draining_ = false;
            throw;
        }
        lock.lock();
    }
    draining_ = false;
}

}  // namespace qrx::testing
