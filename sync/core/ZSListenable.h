#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace qrx {

// The listener set of an entity: weak observers ordered by the identity of
// their owner, so two references to one observer are one entry.
template <typename Observer>
class ZSListenable {
public:
    explicit ZSListenable(const std::weak_ptr<Observer>& first) { addListener(first); }
    virtual ~ZSListenable() = default;

    // An expired observer, or one already in the set, is not added.
    void addListener(const std::weak_ptr<Observer>& observer) {
        if (observer.expired()) return;
        std::lock_guard<std::mutex> lock(listenersMutex_);
        listeners_.insert(observer);
    }

    // Calls the function with every live observer, in the set's order, outside
    // the mutex (an observer may add listeners or call back into the entity).
    // Observers found gone leave the set.
    template <typename Function>
    void notifyListeners(Function&& function) {
        std::vector<std::shared_ptr<Observer>> live;
        {
            std::lock_guard<std::mutex> lock(listenersMutex_);
            live.reserve(listeners_.size());
            for (auto it = listeners_.begin(); it != listeners_.end();) {
                if (std::shared_ptr<Observer> observer = it->lock()) {
                    live.push_back(std::move(observer));
                    ++it;
                } else {
                    it = listeners_.erase(it);
                }
            }
        }
        for (const std::shared_ptr<Observer>& observer : live) function(observer);
    }

protected:
    using Listeners = std::set<std::weak_ptr<Observer>, std::owner_less<std::weak_ptr<Observer>>>;

    std::mutex listenersMutex_;
    Listeners listeners_;
};

}  // namespace qrx
