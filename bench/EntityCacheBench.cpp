// The Java object cache: a hit (a map look-up under the cache's mutex) against a
// miss (a new context and a Java constructor call), hits on 16 threads against 1,
// and what the cache holds after many messages were added and deleted: entries
// leave only when their conversation goes, so every message ever reported keeps
// its context and its global reference until then.

#include <benchmark/benchmark.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bindingsVm.h"
#include "jni/JniOnLoad.h"
#include "jni/contexts.h"
#include "jni/nativeHandles.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"
#include "tests/jni/coreStandIns.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace {

using chat::EntityCache;
using chat::MessageContext;

std::atomic<long> gLiveContexts{0};

void JNICALL disposeMessage(JNIEnv* env, jobject self) {
    delete chat::contextFromNativeHandle<MessageContext>(env, self, "disposeMessage", "Bench");
    gLiveContexts.fetch_sub(1, std::memory_order_relaxed);
}

EntityCache<qrx::IZMessage>::Factory countingFactory() {
    auto make = chat::entityContextFactory<qrx::IZMessage>(chat::javaClass::kMessageImpl);
    return [make](JNIEnv* env, std::shared_ptr<qrx::IZMessage> message, chat::ClientContext* client) {
        gLiveContexts.fetch_add(1, std::memory_order_relaxed);
        return make(env, std::move(message), client);
    };
}

std::vector<std::shared_ptr<qrx::IZMessage>> messages(size_t count) {
    std::vector<std::shared_ptr<qrx::IZMessage>> made;
    for (size_t i = 0; i < count; ++i) made.push_back(std::make_shared<chat::testing::InertMessage>());
    return made;
}

// Batches of hits and misses alternate; the misses' entries are cleared between batches.
void BM_HitAgainstMiss(benchmark::State& state) {
    jni_loom::LocalFrame frame;
    constexpr int kBatch = 2000;
    EntityCache<qrx::IZMessage> hits(countingFactory());
    auto known = messages(1);
    hits.getOrCreate(known[0], nullptr);
    EntityCache<qrx::IZMessage> misses(countingFactory());
    double hitSeconds = 0;
    double missSeconds = 0;
    for (auto _ : state) {
        auto fresh = messages(kBatch);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(hits.getOrCreate(known[0], nullptr));
        auto middle = std::chrono::steady_clock::now();
        for (const auto& message : fresh) benchmark::DoNotOptimize(misses.getOrCreate(message, nullptr));
        auto end = std::chrono::steady_clock::now();
        hitSeconds += std::chrono::duration<double>(middle - start).count();
        missSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        state.PauseTiming();
        misses.clear();
        state.ResumeTiming();
    }
    const double operations = static_cast<double>(state.iterations()) * kBatch;
    state.counters["hit_ns"] = hitSeconds * 1e9 / operations;
    state.counters["miss_ns"] = missSeconds * 1e9 / operations;
    state.counters["miss_x_hit"] = missSeconds / hitSeconds;
}
BENCHMARK(BM_HitAgainstMiss)->UseManualTime()->Iterations(100);

// Hits on one core object from 1 and from 16 threads at once.
EntityCache<qrx::IZMessage>* gShared = nullptr;
std::shared_ptr<qrx::IZMessage> gSharedMessage;

void BM_HitsOnThreads(benchmark::State& state) {
    jni_loom::AttachCurrentThread();
    for (auto _ : state) benchmark::DoNotOptimize(gShared->getOrCreate(gSharedMessage, nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitsOnThreads)->Threads(1)->Threads(16)->UseRealTime()->MinTime(0.5);

// N messages, each added and then deleted (two look-ups of one conversation's
// message cache): the contexts and global references left behind.
void BM_AddedAndDeleted(benchmark::State& state) {
    jni_loom::LocalFrame frame;
    const auto count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        const long before = gLiveContexts.load();
        state.PauseTiming();
        auto made = messages(count);
        state.ResumeTiming();
        EntityCache<qrx::IZMessage> cache(countingFactory());
        for (const auto& message : made) {
            cache.getOrCreate(message, nullptr);  // added
            cache.getOrCreate(message, nullptr);  // deleted
        }
        state.counters["contexts_live"] = static_cast<double>(gLiveContexts.load() - before);
        state.counters["global_refs"] = static_cast<double>(cache.size());
    }
}
BENCHMARK(BM_AddedAndDeleted)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    JNIEnv* env = qrx::bench::startBindingsVm();
    if (!qrx::bench::bindDispose(env, chat::javaClass::kMessageImpl, &disposeMessage)) {
        std::fprintf(stderr, "cannot register MessageImpl.nativeDispose\n");
        return 1;
    }
    EntityCache<qrx::IZMessage> shared(countingFactory());
    gShared = &shared;
    gSharedMessage = std::make_shared<chat::testing::InertMessage>();
    {
        jni_loom::LocalFrame frame(env, 0);
        shared.getOrCreate(gSharedMessage, nullptr);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
