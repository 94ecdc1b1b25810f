#include "transport/plexwire/HandBackQueue.h"

namespace qrx::plexwire {

uint64_t HandBackQueue::arrive() {
    std::lock_guard<BriefMutex> lock(mutex_);
    slots_.emplace_back();
    return first_ + slots_.size() - 1;
}

void HandBackQueue::withdraw(uint64_t place) {
    {
        std::lock_guard<BriefMutex> lock(mutex_);
        if (place + 1 == first_ + slots_.size()) {
            slots_.pop_back();
            return;
        }
    }
    // Others arrived since: the place stays, as a frame with nothing to hand back.
    done(place, nullptr);
}

void HandBackQueue::done(uint64_t place, Bytes frame) {
    std::unique_lock<BriefMutex> lock(mutex_);
    Slot& slot = slots_[static_cast<size_t>(place - first_)];
    slot.done = true;
    slot.frame = std::move(frame);
    if (handingBack_) return;
    handingBack_ = true;
    for (;;) {
        if (slots_.empty() || !slots_.front().done) break;
        Bytes next = std::move(slots_.front().frame);
        slots_.pop_front();
        ++first_;
        if (!next) continue;
        // Outside the lock, so that other frames can end meanwhile; they wait in
        // line for this thread.
        lock.unlock();
        try {
            handBack_(next);
        } catch (...) {
            // The frames still in line go with the next frame that ends.
            lock.lock();
            handingBack_ = false;
            throw;
        }
        lock.lock();
    }
    handingBack_ = false;
}

size_t HandBackQueue::size() const {
    std::lock_guard<BriefMutex> lock(mutex_);
    return slots_.size();
}

}  // namespace qrx::plexwire
