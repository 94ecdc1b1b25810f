#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "foundation/AbstractExecutor.h"

namespace qrx {

// The listeners of one notifying object, held weakly so that their lifetime
// stays with their owners. Notifications run on a strand of the executor: one
// at a time, in the order they were posted, never on the notifying thread.
// Always made with std::make_shared and owned by the one object that notifies;
// posted work holds only a weak pointer to the list.
template <typename Listener>
class Observable : public std::enable_shared_from_this<Observable<Listener>> {
public:
    using ObserverList = std::vector<std::weak_ptr<Listener>>;

    // Without an executor there is no strand, and every notification is dropped.
    explicit Observable(std::weak_ptr<AbstractExecutor> executor) : executor_(std::move(executor)) {
        if (auto locked = executor_.lock()) strand_ = locked->createStrand();
    }

    virtual ~Observable() {
        if (auto locked = executor_.lock()) locked->removeStrand(strand_);
    }

    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // Adding an observer that is already listed changes nothing.
    void addObserver(const std::weak_ptr<Listener>& observer) {
        auto added = observer.lock();
        if (!added) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (find(added) == observerList_.end()) observerList_.push_back(added);
    }

    // Entries of observers that died stay until the list goes; they are skipped.
    void removeObserver(const std::weak_ptr<Listener>& observer) {
        auto removed = observer.lock();
        if (!removed) return;
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = find(removed);
        if (found != observerList_.end()) observerList_.erase(found);
    }

    ObserverList getObservers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return observerList_;
    }
    ObserverList snapshotObservers() const { return getObservers(); }

    // Posts the call, made later with each living observer (as Listener&) of the
    // list as it is when the work runs, in list order. Nothing happens when the
    // list or the owner is gone by then. An exception from an observer ends the
    // notification and goes to the executor's run loop.
    template <typename Call>
    void notify(Call call, std::weak_ptr<const void> owner) {
        auto strand = strand_.lock();
        if (!strand) return;
        std::weak_ptr<Observable> weakSelf = this->weak_from_this();
        boost::asio::post(*strand, [weakSelf, owner = std::move(owner), call = std::move(call)]() mutable {
            auto self = weakSelf.lock();
            auto lockedOwner = owner.lock();
            if (!self || !lockedOwner) return;
            for (const auto& entry : self->getObservers()) {
                if (auto observer = entry.lock()) call(*observer);
            }
        });
    }

private:
    // Only living entries match; the caller holds the mutex.
    typename ObserverList::iterator find(const std::shared_ptr<Listener>& observer) {
        return std::find_if(observerList_.begin(), observerList_.end(),
                            [&](const std::weak_ptr<Listener>& entry) { return entry.lock() == observer; });
    }

    std::weak_ptr<AbstractExecutor> executor_;
    std::weak_ptr<Strand> strand_;
    mutable std::mutex mutex_;
    ObserverList observerList_;
};

}  // namespace qrx
