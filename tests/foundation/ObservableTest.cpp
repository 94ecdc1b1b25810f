/*
 * Checks a list of weakly held observers that delivers notifications on a strand of an executor.
 * notify() only posts work; when that work runs it looks up the observers, provided the list and
 * the given owner still exist. The fixture supplies a one-thread executor, a journal in which
 * observers record their calls, a gate that holds posted work back, and drain(), which waits for
 * work already posted. A typical test posts, drains and then compares the journal.
 */
#include "foundation/Observable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/SyncExecutor.h"
#include "tests/support/Latch.h"
#include "tests/support/RecordingExecutor.h"

namespace qrx {
namespace {

using qrx::testing::Latch;
using qrx::testing::RecordingExecutor;
using ::testing::ElementsAre;

class Listener {
public:
    virtual ~Listener() = default;
    virtual void onEvent(int value) = 0;
};

// Writes "<name><value>" into a journal shared by all observers of a test.
class JournalListener : public Listener {
public:
    struct Journal {
        // Observers write on the executor's thread while the test reads from its own, so both
        // sides take the lock; get() returns a copy that can be compared without it.
        std::mutex mutex;
        std::vector<std::string> calls;

        void add(std::string call) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::move(call));
        }
        std::vector<std::string> get() {
            std::lock_guard<std::mutex> lock(mutex);
            return calls;
        }
    };

    JournalListener(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
    void onEvent(int value) override { journal_.add(name_ + std::to_string(value)); }

private:
    std::string name_;
    Journal& journal_;
};

using List = Observable<Listener>;

auto event(int value) {
    // The value is copied into the callable because the notification runs after event() has
    // returned.
    return [value](Listener& listener) { listener.onEvent(value); };
}

class ObservableTest : public ::testing::Test {
protected:
    std::shared_ptr<JournalListener> listener(const std::string& name) {
        return std::make_shared<JournalListener>(name, journal_);
    }

    // A list on the fixture's executor with the observers added in order.
    std::shared_ptr<List> makeList(const std::vector<std::shared_ptr<Listener>>& observers) {
        auto list = std::make_shared<List>(executor_);
        for (const auto& observer : observers) list->addObserver(observer);
        return list;
    }

    // Occupies the only worker of a one-thread executor until open() is called,
    // so that work posted meanwhile is known to be still queued.
    void closeGate() {
        executor_->post([this] { gateOpen_.wait(); });
    }
    void openGate() { gateOpen_.countDown(); }

    // Posts a marker on every strand handed out and still alive; the latch opens
    // when the work posted on them before has run.
    std::shared_ptr<Latch> markStrands() {
        std::vector<std::shared_ptr<Strand>> strands;
        for (const auto& weak : executor_->strands()) {
            // Strands of lists that are gone are skipped, and the latch below counts just the live
            // ones, so it does not wait for a marker that was not posted.
            if (auto strand = weak.lock()) strands.push_back(strand);
        }
        auto marks = std::make_shared<Latch>(strands.size());
        // A strand runs posted handlers in order, so its marker comes after the earlier
        // notifications. The handler shares ownership of the latch, which therefore outlives a
        // caller that stops waiting.
        for (const auto& strand : strands) boost::asio::post(*strand, [marks] { marks->countDown(); });
        return marks;
    }
    // A failed ASSERT leaves only this function; the calling test goes on to its own checks.
    void drain() { ASSERT_TRUE(markStrands()->wait()); }

    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>(1);
    // Passed as the owner where a test wants delivery; it lives as long as the fixture, so it does
    // not suppress a notification.
    std::shared_ptr<int> owner_ = std::make_shared<int>(0);
    JournalListener::Journal journal_;
    Latch gateOpen_{1};
};

TEST_F(ObservableTest, AnObserverIsListedOnceAndRemovedOnce) {
    auto a = listener("a");
    auto b = listener("b");
    auto neverAdded = listener("n");
    auto list = makeList({a, b, a});
    ASSERT_EQ(list->getObservers().size(), 2u);

    list->removeObserver(neverAdded);
    list->removeObserver(std::weak_ptr<Listener>());
    EXPECT_EQ(list->getObservers().size(), 2u);

    list->removeObserver(a);
    auto left = list->getObservers();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].lock(), b);
    list->removeObserver(a);
    EXPECT_EQ(list->getObservers().size(), 1u);
}

TEST_F(ObservableTest, ADeadObserverIsSkippedButStaysListed) {
    auto a = listener("a");
    auto b = listener("b");
    auto c = listener("c");
    auto list = makeList({a, b, c});
    // The weak pointer has expired after reset(), so it matches no entry on removal and adds none:
    // the count stays at 3 and delivery skips the dead one.
    std::weak_ptr<Listener> deadB = b;
    b.reset();
    list->removeObserver(deadB);
    list->addObserver(deadB);

    list->notify(event(1), owner_);
    drain();

    EXPECT_THAT(journal_.get(), ElementsAre("a1", "c1"));
    EXPECT_EQ(list->getObservers().size(), 3u);
}

TEST_F(ObservableTest, ObserversAreTakenFromTheListWhenTheWorkRuns) {
    auto a = listener("a");
    auto b = listener("b");
    auto c = listener("c");
    auto list = makeList({a, b});

    closeGate();
    // Posted while a and b are listed but run after the changes below, so b and c receive it.
    list->notify(event(1), owner_);
    list->addObserver(c);
    list->removeObserver(a);
    openGate();
    drain();

    EXPECT_THAT(journal_.get(), ElementsAre("b1", "c1"));
}

// The observer list is not locked while observers run, and a change made from
// inside a notification applies from the next one.
TEST_F(ObservableTest, AnObserverMayChangeTheListFromInsideANotification) {
    class Adder : public Listener {
    public:
        Adder(List& list, std::shared_ptr<Listener> added) : list_(list), added_(std::move(added)) {}
        // During event 1 this adds the late observer, which misses that event and gets the second.
        // The add made during event 2 finds it already listed.
        void onEvent(int) override { list_.addObserver(added_); }

    private:
        List& list_;
        std::shared_ptr<Listener> added_;
    };
    auto list = std::make_shared<List>(executor_);
    auto late = listener("late");
    auto adder = std::make_shared<Adder>(*list, late);
    list->addObserver(adder);

    list->notify(event(1), owner_);
    list->notify(event(2), owner_);
    drain();

    EXPECT_THAT(journal_.get(), ElementsAre("late2"));
}

TEST_F(ObservableTest, NotificationsRunOneAtATimeInOrderOnTheListsStrandAndNeverOnTheCaller) {
    constexpr int kEvents = 300;
    // Eight threads could run handlers side by side; with a single thread the overlap check would
    // prove nothing.
    auto executor = std::make_shared<RecordingExecutor>(8);
    auto list = std::make_shared<List>(executor);
    ASSERT_EQ(executor->strands().size(), 1u);
    auto strand = executor->strands()[0].lock();
    ASSERT_TRUE(strand);

    class Checker : public Listener {
    public:
        Checker(std::shared_ptr<Strand> strand, Latch& done) : strand_(std::move(strand)), done_(done) {}
        void onEvent(int value) override {
            // fetch_add returns the previous count, so a call that starts while another is running
            // sees 1 and records the overlap.
            if (inFlight_.fetch_add(1) != 0) overlapped_ = true;
            if (!strand_->running_in_this_thread()) offStrand_ = true;
            if (std::this_thread::get_id() == caller_) onCaller_ = true;
            values_.push_back(value);  // guarded by the strand
            inFlight_.fetch_sub(1);
            // Comes last, so that the value is stored before the waiting test can go on.
            done_.countDown();
        }

        // Set when the checker is constructed, which happens on the test's thread, the one that
        // calls notify().
        std::thread::id caller_ = std::this_thread::get_id();
        std::shared_ptr<Strand> strand_;
        Latch& done_;
        std::atomic<int> inFlight_{0};
        std::atomic<bool> overlapped_{false};
        std::atomic<bool> offStrand_{false};
        std::atomic<bool> onCaller_{false};
        std::vector<int> values_;
    };
    Latch done(kEvents);
    auto checker = std::make_shared<Checker>(strand, done);
    list->addObserver(checker);

    for (int i = 0; i < kEvents; ++i) list->notify(event(i), owner_);
    ASSERT_TRUE(done.wait());
    executor->stop();

    EXPECT_FALSE(checker->overlapped_);
    EXPECT_FALSE(checker->offStrand_);
    EXPECT_FALSE(checker->onCaller_);
    std::vector<int> expected(kEvents);
    for (int i = 0; i < kEvents; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(checker->values_, expected);
}

TEST_F(ObservableTest, AGoneOwnerOrListSuppressesThePostedNotification) {
    auto a = listener("a");
    auto list = makeList({a});
    auto other = makeList({a});
    auto otherOwner = std::make_shared<int>(1);

    closeGate();
    // Event 1 loses its owner, event 2 loses its list, and event 3 keeps both, so only the last is
    // delivered.
    list->notify(event(1), otherOwner);
    other->notify(event(2), owner_);
    list->notify(event(3), owner_);
    // The markers have to be posted before the resets: afterwards the other list's strand is gone
    // and could not be marked.
    auto marks = markStrands();
    otherOwner.reset();
    other.reset();
    openGate();
    ASSERT_TRUE(marks->wait());

    EXPECT_THAT(journal_.get(), ElementsAre("a3"));
}

TEST_F(ObservableTest, TheStrandIsHandedBackWhenTheListGoes) {
    auto list = std::make_shared<List>(executor_);
    ASSERT_EQ(executor_->strands().size(), 1u);
    // The executor records strands weakly, so this shows that the list alone keeps its strand
    // alive.
    EXPECT_FALSE(executor_->strands()[0].expired());
    list.reset();
    EXPECT_TRUE(executor_->strands()[0].expired());
}

TEST_F(ObservableTest, WithoutAUsableExecutorNotificationsAreDropped) {
    auto a = listener("a");

    auto onStopped = std::make_shared<List>(executor_);
    onStopped->addObserver(a);
    executor_->stop();
    EXPECT_NO_THROW(onStopped->notify(event(1), owner_));

    // The synchronous executor does not run the notification on the caller; it is dropped, as with
    // a stopped or expired executor.
    auto onSync = std::make_shared<List>(executors::Sync::instance());
    onSync->addObserver(a);
    EXPECT_NO_THROW(onSync->notify(event(2), owner_));

    std::weak_ptr<AbstractExecutor> gone;
    {
        auto executor = std::make_shared<RecordingExecutor>(1);
        gone = executor;
    }
    auto onGone = std::make_shared<List>(gone);
    onGone->addObserver(a);
    EXPECT_NO_THROW(onGone->notify(event(3), owner_));

    EXPECT_TRUE(journal_.get().empty());
}

// A throwing observer ends its notification; the pool logs the error and later
// notifications still arrive.
TEST_F(ObservableTest, AThrowingObserverEndsOnlyItsNotification) {
    class Thrower : public Listener {
    public:
        void onEvent(int value) override {
            if (value == 1) throw std::runtime_error("observer failed");
        }
    };
    auto thrower = std::make_shared<Thrower>();
    auto a = listener("a");
    // The thrower is listed first, so its exception keeps event 1 from reaching a; with the order
    // reversed the journal would also hold a1.
    auto list = makeList({thrower, a});

    list->notify(event(1), owner_);
    list->notify(event(2), owner_);
    drain();

    EXPECT_THAT(journal_.get(), ElementsAre("a2"));
}

}  // namespace
}  // namespace qrx
