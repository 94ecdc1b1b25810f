#include "tests/support/tessel/TesselOutbox.h"

#include <algorithm>
#include <map>
#include <utility>

namespace qrx::testing {

void TesselOutbox::setSink(Sink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void TesselOutbox::add(TesselPushKind kind, TesselMessage message, const std::string& object) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Held>& held = held_[slot(kind)];
    TesselPushMode mode = modes_[slot(kind)];
    if (mode != TesselPushMode::Drop && holdsEventsOf(object)) {
        if (mode == TesselPushMode::Duplicate) held.push_back({message, object});
        mode = TesselPushMode::Hold;
    }
    switch (mode) {
        case TesselPushMode::Pass:
            if (open_) waiting_.push_back(std::move(message));
            break;
        case TesselPushMode::Hold:
            held.push_back({std::move(message), object});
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

bool TesselOutbox::holdsEventsOf(const std::string& object) const {
    if (object.empty()) return false;
    const std::vector<Held>& held = held_[slot(TesselPushKind::Event)];
    return std::any_of(held.begin(), held.end(), [&](const Held& one) { return one.object == object; });
}

void TesselOutbox::setMode(TesselPushKind kind, TesselPushMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    modes_[slot(kind)] = mode;
}

std::size_t TesselOutbox::release(TesselPushKind kind, TesselRelease order) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Held> released = std::move(held_[slot(kind)]);
    held_[slot(kind)].clear();
    if (order != TesselRelease::AsHeld) std::reverse(released.begin(), released.end());
    if (order == TesselRelease::ObjectsLastFirst) {
        // Each object's places in the reversed order take its events as made.
        std::map<std::string, std::deque<TesselMessage>> madeOrder;
        for (auto it = released.rbegin(); it != released.rend(); ++it) {
            if (!it->object.empty()) madeOrder[it->object].push_back(it->message);
        }
        for (Held& one : released) {
            if (one.object.empty()) continue;
            std::deque<TesselMessage>& own = madeOrder[one.object];
            one.message = std::move(own.front());
            own.pop_front();
        }
    }
    if (open_) {
        for (Held& one : released) waiting_.push_back(std::move(one.message));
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
