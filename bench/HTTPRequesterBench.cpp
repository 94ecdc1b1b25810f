// Cost of the cached HTTP reader. 1,000 concurrent readers of one key that is
// not cached (one GET, one parse, 1,000 answers) beside 1,000 reads answered
// from the cache; cache lookups from 8 threads at once beside the same number
// from one; and the memory that 100,000 distinct page keys, stored 1 ms apart,
// leave behind beside that of the entries still alive.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/QueueExecutor.h"
#include "bench/countedAllocations.h"
#include "bench/sideBySide.h"
#include "foundation/AbstractExecutor.h"
#include "messaging/data/ZMHTTPRequester.h"
#include "messaging/data/ZMHTTPRequesterCache.h"
#include "tests/support/IdlePlexwire.h"
#include "transport/http/ZNHttpRequest.h"


namespace {

using qrx::bench::CountingWindow;
using qrx::bench::part;
using qrx::bench::QueueExecutor;
using qrx::bench::sideBySide;

constexpr int kReaders = 1000;
constexpr double kMiB = 1024.0 * 1024.0;

// Holds every GET until the benchmark answers it with one user.
class HeldTransport final : public qrx::testing::IdlePlexwire {
public:
    explicit HeldTransport(std::weak_ptr<qrx::AbstractExecutor> executor) : executor_(std::move(executor)) {}

    qrx::cancellable_future<Result> sendRequest(std::shared_ptr<qrx::IZNHttpRequest> request) override {
        held_.emplace_back(std::move(request), qrx::promise<Result>(executor_));
        return {held_.back().second.getFuture(), [] {}};
    }
    using IZNHttpTransport::sendRequest;
    std::size_t answerAll() {
        const std::size_t answered = held_.size();
        for (auto& [request, promise] : held_) {
            const std::string body = R"({"identity":"alice","friendly_name":"Alice","attributes":"{}"})";
            request->outputStream().write(body.data(), body.size());
            promise.setValue(Result(std::make_shared<qrx::IZNHttpResponse>(200, "OK", qrx::ZNHttpHeaders{})));
        }
        held_.clear();
        return answered;
    }

private:
    const std::weak_ptr<qrx::AbstractExecutor> executor_;
    std::vector<std::pair<std::shared_ptr<qrx::IZNHttpRequest>, qrx::promise<Result>>> held_;
};

struct Reader {
    Reader() {
        const qrx::ZUri base("https://m.example.com/v1");
        requester = std::make_shared<qrx::ZMHTTPRequester>(
            nullptr, std::weak_ptr<qrx::ZMClientInternal>(), transport,
            qrx::ZMHTTPRequesterConfig{base.withPathSegment("Conversations"), base.withPathSegment("Me"),
                                       base.withPathSegment("Users"), base.withPath("c/%s/m/%s"), 5,
                                       std::make_shared<qrx::ZMResultsExecutor>(executor),
                                       // Nothing expires while the benchmark runs.
                                       [] { return int64_t(0); }});
    }

    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>(executor);
    std::shared_ptr<qrx::ZMHTTPRequester> requester;
    int64_t answers = 0;
    qrx::ZMHTTPRequesterInternal::UserCallback callback = [this](auto, std::shared_ptr<qrx::IZMUserDescriptor> user) {
        answers += user != nullptr;
    };
};

// Per operation: one of 1,000 readers, the GET's and the parse's share included.
void BM_ConcurrentReadersOfOneKey(benchmark::State& state) {
    Reader reader;
    reader.requester->requestUser("cached", reader.callback);
    reader.transport->answerAll();
    reader.executor->drain();
    int64_t key = 0;
    std::size_t gets = 0;
    sideBySide(
        state, 1,
        [&] {
            const std::string identity = "u" + std::to_string(++key);
            for (int i = 0; i < kReaders; ++i) reader.requester->requestUser(identity, reader.callback);
            gets += reader.transport->answerAll();
            reader.executor->drain();
        },
        {},
        part("cache_hits", [&] {
            for (int i = 0; i < kReaders; ++i) reader.requester->requestUser("cached", reader.callback);
            reader.executor->drain();
        }));
    if (reader.answers != (static_cast<int64_t>(key) + state.iterations()) * kReaders + 1) {
        state.SkipWithError("a reader went unanswered");
    }
    for (const char* name : {"figure_ns", "limit_ns"}) state.counters[name] = state.counters[name] / kReaders;
    state.counters["gets_per_1000"] = static_cast<double>(gets) / static_cast<double>(key);
}
BENCHMARK(BM_ConcurrentReadersOfOneKey)->UseManualTime();

constexpr int kLookups = 80000;
constexpr int kThreads = 8;

// Per operation: one lookup that finds its entry.
void BM_CacheLookupsFromEightThreads(benchmark::State& state) {
    qrx::ZMHTTPRequesterCache cache(5, [] { return int64_t(0); });
    cache.setUser("alice", std::make_shared<qrx::ZMJson>(R"({"identity":"alice"})"));
    const auto lookups = [&cache](int count) {
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(cache.getUser("alice"));
    };
    sideBySide(
        state, 1,
        [&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) threads.emplace_back(lookups, kLookups / kThreads);
            for (std::thread& thread : threads) thread.join();
        },
        {}, part("one_thread", [&] { lookups(kLookups); }));
    for (const char* name : {"figure_ns", "limit_ns"}) state.counters[name] = state.counters[name] / kLookups;
}
BENCHMARK(BM_CacheLookupsFromEightThreads)->UseManualTime();

constexpr int kPageKeys = 100000;
constexpr int64_t kStoreSpacingNs = 1000000;  // 1 ms

// Bytes in use after storing `count` distinct page keys of users, `spacing` apart.
double pagesMiB(int count, int64_t spacing) {
    int64_t now = 0;
    CountingWindow window;
    qrx::ZMHTTPRequesterCache cache(5, [&now] { return now; });
    for (int i = 0; i < count; ++i) {
        cache.setUserList(qrx::ZMHTTPRequester::pageKey("token" + std::to_string(i), "CH1"), "next", {});
        now += spacing;
    }
    return static_cast<double>(window.inUse()) / kMiB;
}

// The figure: what 100,000 keys stored over 100 s leave. The limit: the
// entries of the last 5 s alone. all_MiB: the 100,000 entries all alive, which
// is what a cache that drops entries only on lookup keeps of them.
void BM_MemoryAfterDistinctPageKeys(benchmark::State& state) {
    double figure = 0;
    double limit = 0;
    double all = 0;
    for (auto _ : state) {
        figure = pagesMiB(kPageKeys, kStoreSpacingNs);
        limit = pagesMiB(static_cast<int>(5 * 1000000000LL / kStoreSpacingNs), 0);
        all = pagesMiB(kPageKeys, 0);
    }
    state.counters["figure_MiB"] = figure;
    state.counters["limit_MiB"] = limit;
    state.counters["all_MiB"] = all;
    state.counters["x_limit"] = limit > 0 ? figure / limit : 0.0;
}
BENCHMARK(BM_MemoryAfterDistinctPageKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
