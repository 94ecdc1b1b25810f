// The executor and the futures beside their limits. A post on an idle pool
// mostly measures the kernel waking a worker, so the executor's own cost is
// also taken on a pool without workers (the queue is drained between batches)
// and set beside a plain asio post; a `then` on a Sync chain runs its handler
// in place, so its limit is a plain call of the handler.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "bench/sideBySide.h"
#include "foundation/ThreadedExecutor.h"
#include "foundation/future.h"

namespace {

using qrx::bench::part;
using qrx::bench::sideBySide;
using qrx::executors::ThreadedExecutor;

constexpr int kThreads = 16;
constexpr int kBatch = 256;

// An io_context kept running by a work guard, run by `threads` threads (none:
// the owner drains it with poll()).
class PlainPool {
public:
    explicit PlainPool(int threads) : work_(context_.get_executor()) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
    }
    ~PlainPool() {
        work_.reset();
        context_.stop();
        for (auto& thread : threads_) thread.join();
    }
    boost::asio::io_context& context() { return context_; }

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

void waitFor(const std::atomic<long>& counter, long target) {
    while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// Today's figure: a post on the idle 16-worker pool, which wakes a worker;
// beside the same post where no worker is there to wake.
void BM_PostOnIdlePool(benchmark::State& state) {
    ThreadedExecutor pool(kThreads, "");
    ThreadedExecutor unstaffed(0, "");
    std::atomic<long> ran{0};
    long posted = 0;
    sideBySide(
        state, kBatch,
        [&] {
            pool.post([&ran] { ran.fetch_add(1, std::memory_order_release); });
            ++posted;
        },
        [&] {
            unstaffed.ioContext().poll();
            waitFor(ran, posted);
        },
        part("no_wakeup", [&] { unstaffed.post([&ran] { ran.fetch_add(0, std::memory_order_relaxed); }); }));
    pool.stop();
    unstaffed.stop();
}
BENCHMARK(BM_PostOnIdlePool)->UseManualTime();

// The executor's own cost of a post, without wake-ups, beside asio's own post.
void BM_PostWithoutWakeup(benchmark::State& state) {
    ThreadedExecutor unstaffed(0, "");
    PlainPool plain(0);
    long ran = 0;
    sideBySide(
        state, kBatch, [&] { unstaffed.post([&ran] { ++ran; }); },
        [&] {
            unstaffed.ioContext().poll();
            plain.context().poll();
        },
        part("asio_post", [&] { boost::asio::post(plain.context(), [&ran] { ++ran; }); }));
    benchmark::DoNotOptimize(ran);
    unstaffed.stop();
}
BENCHMARK(BM_PostWithoutWakeup)->UseManualTime();

// A batch of 256 functions posted and run to the end on 16 workers, beside
// the same on a plain asio pool; per batch.
void BM_PostAndRun256(benchmark::State& state) {
    ThreadedExecutor pool(kThreads, "");
    PlainPool plain(kThreads);
    std::atomic<long> ran{0};
    long posted = 0;
    const auto batchOn = [&](auto post) {
        return [&, post] {
            for (int i = 0; i < kBatch; ++i) post([&ran] { ran.fetch_add(1, std::memory_order_release); });
            posted += kBatch;
            waitFor(ran, posted);
        };
    };
    sideBySide(state, 1, batchOn([&](std::function<void()> f) { pool.post(std::move(f)); }), {},
               part("asio_pool", batchOn([&](std::function<void()> f) {
                        boost::asio::post(plain.context(), std::move(f));
                    })));
    pool.stop();
}
BENCHMARK(BM_PostAndRun256)->UseManualTime();

int addOne(int value) {
    return value + 1;
}

// One `then` on a resolved Sync chain (its handler runs inside `then`), beside
// a plain call of the same handler through a pointer the compiler cannot see.
void BM_ThenOnSyncChain(benchmark::State& state) {
    auto resolved = qrx::resolvedFuture(5);
    int (*handler)(int) = addOne;
    benchmark::DoNotOptimize(handler);
    sideBySide(
        state, kBatch,
        [&] {
            auto next = resolved.then(handler);
            benchmark::DoNotOptimize(next);
        },
        {},
        part("call", [&] {
            int value = 5;
            benchmark::DoNotOptimize(value);
            value = handler(value);
            benchmark::DoNotOptimize(value);
        }));
}
BENCHMARK(BM_ThenOnSyncChain)->UseManualTime();

// One `then` on a resolved chain of the pool, waited for with get(), beside
// one asio post to the same kind of pool waited for on a condition variable.
void BM_ThenOnPoolChain(benchmark::State& state) {
    auto executor = std::make_shared<ThreadedExecutor>(kThreads, "");
    qrx::promise<int> producer(executor);
    producer.setValue(5);
    auto resolved = producer.getFuture();
    PlainPool plain(kThreads);
    std::mutex mutex;
    std::condition_variable changed;
    long ran = 0;
    long posted = 0;
    sideBySide(
        state, 16, [&] { benchmark::DoNotOptimize(resolved.then([](int value) { return value + 1; }).get()); }, {},
        part("asio_round_trip", [&] {
            boost::asio::post(plain.context(), [&] {
                std::lock_guard<std::mutex> lock(mutex);
                ++ran;
                changed.notify_all();
            });
            ++posted;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ran == posted; });
        }));
    executor->stop();
}
BENCHMARK(BM_ThenOnPoolChain)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
