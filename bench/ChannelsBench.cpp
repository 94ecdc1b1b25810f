// The conversation list at scale: loading the initial list to state 8 and to
// the end of synchronisation, lookups in the cache by sid and by unique name,
// and sorting the user list. The neighbours are the tests' stand-ins on the
// manual executor, so the figures are the list's own work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/stateNames.h"
#include "messaging/conversations/ZMChannels.h"
#include "messaging/data/ZMResult.h"
#include "tests/messaging/conversations/ChannelsFakes.h"
#include "tests/support/ManualExecutor.h"

namespace qrx {
namespace {

using testing::ChannelsFactory;
using testing::FakeMap;
using testing::FakeSyncClient;
using testing::ManualExecutor;
using testing::RecordingClient;
using testing::RecordingTypingIndicator;
using testing::ScriptedListRequester;

std::string sidOf(int i) { return "CH" + std::to_string(100000 + i); }

// One list whose service list holds `count` private conversations.
struct Loaded {
    explicit Loaded(int count) {
        factory->syncClient = syncClient;
        for (int i = 0; i < count; ++i) descriptors.push_back(testing::channelDescriptor(sidOf(i), "private"));
    }
    ~Loaded() { executor->stop(); }

    // Up to the first page asked for.
    void open() {
        channels->initialize("my.map");
        factory->map->onOpened(std::make_shared<FakeMap>(executor, "MP1", std::vector<std::shared_ptr<const tessel::MapItem>>{}));
        executor->runPending();
    }
    void answer() { requester->answerPage(makeResult(200), "", descriptors); }
    void synchronizeAll() {
        for (int i = 0; i < static_cast<int>(descriptors.size()); ++i) channels->onChannelSynchronized(sidOf(i));
    }

    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>(executor, nullptr);
    std::shared_ptr<FakeSyncClient> syncClient = std::make_shared<FakeSyncClient>();
    std::shared_ptr<ChannelsFactory> factory = std::make_shared<ChannelsFactory>(syncClient);
    std::shared_ptr<ScriptedListRequester> requester = std::make_shared<ScriptedListRequester>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<ZMChannels> channels = std::make_shared<ZMChannels>(
        factory, client, ZUri("https://messaging.example.com/v1/Conversations"),
        ZUri("https://messaging.example.com/v1/Me"), std::make_shared<RecordingTypingIndicator>(), requester, results,
        "BENCH");
    std::list<std::shared_ptr<IZMChannelDescriptor>> descriptors;
};

void perConversation(benchmark::State& state) {
    state.counters["per_conversation_ns"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The answer of the service list to state 8 (objects made, set up and listed).
void BM_LoadToInitialized(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto loaded = std::make_unique<Loaded>(static_cast<int>(state.range(0)));
        loaded->open();
        state.ResumeTiming();
        loaded->answer();
        state.PauseTiming();
        if (loaded->channels->currentState() != StateChannelsInitialized) state.SkipWithError("not initialised");
        loaded.reset();
        state.ResumeTiming();
    }
    perConversation(state);
}
BENCHMARK(BM_LoadToInitialized)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same and every conversation's report, to the end of synchronisation.
void BM_LoadToSynchronized(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto loaded = std::make_unique<Loaded>(static_cast<int>(state.range(0)));
        loaded->open();
        state.ResumeTiming();
        loaded->answer();
        loaded->synchronizeAll();
        state.PauseTiming();
        if (loaded->channels->getChannelsToSynchronizeCount() != 0) state.SkipWithError("still waiting");
        loaded.reset();
        state.ResumeTiming();
    }
    perConversation(state);
}
BENCHMARK(BM_LoadToSynchronized)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

// A cache of 5,000, each conversation with a unique name.
struct Cached {
    Cached() : loaded(5000) {
        loaded.open();
        loaded.answer();
        for (int i = 0; i < 5000; ++i) {
            auto channel = std::static_pointer_cast<testing::FakeChannel>(loaded.channels->getCachedChannel(sidOf(i)));
            channel->setUniqueNameInternal("name-" + std::to_string(i));
            channel->setFriendlyNameInternal("Room " + std::to_string((i * 7919) % 5000));
        }
    }
    Loaded loaded;
};

void BM_LookupBySid(benchmark::State& state) {
    Cached cached;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cached.loaded.channels->getCachedChannel(sidOf(i)));
        i = (i + 1) % 5000;
    }
}
BENCHMARK(BM_LookupBySid);

void BM_LookupByUniqueName(benchmark::State& state) {
    Cached cached;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cached.loaded.channels->getCachedChannel("name-" + std::to_string(i)));
        i = (i + 1) % 5000;
    }
}
BENCHMARK(BM_LookupByUniqueName);

void BM_SortByFriendlyName(benchmark::State& state) {
    Cached cached;
    for (auto _ : state) benchmark::DoNotOptimize(cached.loaded.channels->getUserChannelsSorted(1, 0));
}
BENCHMARK(BM_SortByFriendlyName)->Unit(benchmark::kMicrosecond);

// The limit: the same 5,000 keys already read, sorted with their positions.
void BM_SortPrecomputedKeys(benchmark::State& state) {
    Cached cached;
    std::vector<std::pair<std::string, size_t>> keys;
    size_t position = 0;
    for (const auto& channel : cached.loaded.channels->getUserChannels()) {
        keys.emplace_back(channel->getFriendlyName(), position++);
    }
    for (auto _ : state) {
        auto copy = keys;
        std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortPrecomputedKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qrx

BENCHMARK_MAIN();
