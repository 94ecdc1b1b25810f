/*
 * Checks a set of weakly held observers through a small subclass that exposes the set's size and
 * the names it notifies. The tests drop an observer, add one repeatedly and add from inside a
 * notification, then compare who was called with what is still stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sync/core/ZSListenable.h"

namespace qrx {
namespace {

struct Observer {
    explicit Observer(std::string name) : name(std::move(name)) {}
    std::string name;
};

class Listenable : public ZSListenable<Observer> {
public:
    using ZSListenable<Observer>::ZSListenable;
    // Counts the stored entries, those of gone observers included, under the mutex that guards the
    // set.
    std::size_t size() {
        std::lock_guard<std::mutex> lock(listenersMutex_);
        return listeners_.size();
    }
    std::vector<std::string> notified() {
        std::vector<std::string> names;
        notifyListeners([&](const std::shared_ptr<Observer>& observer) { names.push_back(observer->name); });
        return names;
    }
};

TEST(ZSListenable, AGoneObserverIsSkippedAndLeavesTheSet) {
    auto first = std::make_shared<Observer>("first");
    auto second = std::make_shared<Observer>("second");
    auto third = std::make_shared<Observer>("third");
    Listenable listenable(first);
    listenable.addListener(second);
    listenable.addListener(third);
    second.reset();
    // Still three: an entry outlives its observer until a notification walks the set, which brings
    // the size down to two below.
    ASSERT_EQ(listenable.size(), 3u);

    std::vector<std::string> names = listenable.notified();
    // Sorted because the test does not rely on the order of notification.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(listenable.size(), 2u);
}

TEST(ZSListenable, OneObserverIsOneEntryAndAnExpiredOneIsNotAdded) {
    auto observer = std::make_shared<Observer>("one");
    Listenable listenable(observer);
    listenable.addListener(observer);
    listenable.addListener(std::weak_ptr<Observer>(observer));
    listenable.addListener(std::weak_ptr<Observer>());
    EXPECT_EQ(listenable.notified(), std::vector<std::string>{"one"});
}

TEST(ZSListenable, AnObserverMayAddListenersWhileItIsCalled) {
    auto first = std::make_shared<Observer>("first");
    auto added = std::make_shared<Observer>("added");
    Listenable listenable(first);
    int calls = 0;
    listenable.notifyListeners([&](const std::shared_ptr<Observer>&) {
        ++calls;
        listenable.addListener(added);
    });
    // The listener added during the round is stored, so the size becomes 2, but it is not called
    // in that same round.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(listenable.size(), 2u);
}

}  // namespace
}  // namespace qrx
