// Cost of posting on the 16-thread pool beside a plain asio post on an
// io_context run by as many threads, and of one `then` step on a resolved chain.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "foundation/ThreadedExecutor.h"
#include "foundation/future.h"

namespace {

constexpr int kThreads = 16;
constexpr int kBatch = 256;

// The baseline: an io_context with a work guard, run by kThreads threads.
class PlainPool {
public:
    PlainPool() : work_(context_.get_executor()) {
        for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { context_.run(); });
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

// The caller's side of one post; the queue is drained after the timed loop.
template <typename Post>
void postOnly(benchmark::State& state, Post post) {
    std::atomic<long> ran{0};
    long posted = 0;
    for (auto _ : state) {
        post([&ran] { ran.fetch_add(1, std::memory_order_release); });
        ++posted;
    }
    waitFor(ran, posted);
    state.SetItemsProcessed(posted);
}

// Posting a batch and waiting until the workers ran all of it.
template <typename Post>
void postAndRun(benchmark::State& state, Post post) {
    std::atomic<long> ran{0};
    long posted = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) post([&ran] { ran.fetch_add(1, std::memory_order_release); });
        posted += kBatch;
        waitFor(ran, posted);
    }
    state.SetItemsProcessed(posted);
}

void BM_AsioPost(benchmark::State& state) {
    PlainPool pool;
    postOnly(state, [&](auto function) { boost::asio::post(pool.context(), std::move(function)); });
}
BENCHMARK(BM_AsioPost)->UseRealTime();

void BM_ThreadedExecutorPost(benchmark::State& state) {
    qrx::executors::ThreadedExecutor executor(kThreads, "");
    postOnly(state, [&](auto function) { executor.post(std::move(function)); });
    executor.stop();
}
BENCHMARK(BM_ThreadedExecutorPost)->UseRealTime();

void BM_AsioPostAndRun(benchmark::State& state) {
    PlainPool pool;
    postAndRun(state, [&](auto function) { boost::asio::post(pool.context(), std::move(function)); });
}
BENCHMARK(BM_AsioPostAndRun)->UseRealTime();

void BM_ThreadedExecutorPostAndRun(benchmark::State& state) {
    qrx::executors::ThreadedExecutor executor(kThreads, "");
    postAndRun(state, [&](auto function) { executor.post(std::move(function)); });
    executor.stop();
}
BENCHMARK(BM_ThreadedExecutorPostAndRun)->UseRealTime();

// One step on a resolved Sync chain: the handler runs inside `then`.
void BM_ThenOnResolvedSyncChain(benchmark::State& state) {
    auto resolved = qrx::resolvedFuture(5);
    for (auto _ : state) {
        auto next = resolved.then([](int value) { return value + 1; });
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_ThenOnResolvedSyncChain);

// One step on a resolved chain of the pool, until its result is there.
void BM_ThenOnResolvedPoolChain(benchmark::State& state) {
    auto executor = std::make_shared<qrx::executors::ThreadedExecutor>(kThreads, "");
    qrx::promise<int> producer(executor);
    producer.setValue(5);
    auto resolved = producer.getFuture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolved.then([](int value) { return value + 1; }).get());
    }
    executor->stop();
}
BENCHMARK(BM_ThenOnResolvedPoolChain)->UseRealTime();

// The baseline of the above: one asio post to the same kind of pool, waited for
// on a condition variable as `get` does.
void BM_AsioPostRoundTrip(benchmark::State& state) {
    PlainPool pool;
    std::mutex mutex;
    std::condition_variable changed;
    long ran = 0;
    long posted = 0;
    for (auto _ : state) {
        boost::asio::post(pool.context(), [&] {
            std::lock_guard<std::mutex> lock(mutex);
            ++ran;
            changed.notify_all();
        });
        ++posted;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ran == posted; });
    }
}
BENCHMARK(BM_AsioPostRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
