#pragma once

#include <memory>
#include <mutex>
#include <set>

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

protected:
    using Listeners = std::set<std::weak_ptr<Observer>, std::owner_less<std::weak_ptr<Observer>>>;

    std::mutex listenersMutex_;
    Listeners listeners_;
};

}  // namespace qrx
