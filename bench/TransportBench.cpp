// The Java transport bridge's round trip, stated against the bare JNI hop it
// cannot do without: native code calls Java, one Java thread calls native code
// back. Both run in one VM started without -Xcheck:jni, and both far ends are
// one Java thread that builds no text: the bridge's copies a prepared reply
// frame and writes the request's id into it, which completes the request
// natively. Latency runs from the call to the arrival of the answer in native
// code (the bridge: its continuation), at 1 and at 64 calls in flight; the
// ratios of the two close the run.

#include <benchmark/benchmark.h>
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "jni_loom/jni_loom.h"
#include "tests/support/plexwire/FarEnd.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/plexwire/PlexwireAndroid.h"

namespace {

using Clock = std::chrono::steady_clock;
using qrx::plexwire::PlexwireAndroid;

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

// By kind ("bridge", "hop") and calls in flight, for the closing ratios.
std::map<std::pair<std::string, int64_t>, Percentiles>& results() {
    static std::map<std::pair<std::string, int64_t>, Percentiles> all;
    return all;
}

void report(benchmark::State& state, const char* kind, std::vector<double>& latencies) {
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    Percentiles found;
    found.p50 = latencies[latencies.size() / 2];
    found.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["p50_us"] = found.p50;
    state.counters["p99_us"] = found.p99;
    results()[{kind, state.range(0)}] = found;
}

double micros(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// One round of calls in flight: each answer stores its arrival and counts down.
class Round {
public:
    explicit Round(size_t calls) : ends_(calls), left_(calls) {}

    void arrived(size_t call) {
        ends_[call] = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--left_ == 0) allIn_.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        allIn_.wait(lock, [this] { return left_ == 0; });
    }
    Clock::time_point end(size_t call) const { return ends_[call]; }

private:
    std::vector<Clock::time_point> ends_;
    std::mutex mutex_;
    std::condition_variable allIn_;
    size_t left_;
};

// The round the Java hop thread answers into.
std::atomic<Round*> gHopRound{nullptr};

void JNICALL hopped(JNIEnv*, jclass, jlong token) { gHopRound.load()->arrived(static_cast<size_t>(token)); }

void BM_JniHop(benchmark::State& state) {
    JNIEnv* env = jni_loom::AttachCurrentThread();
    jclass hopClass = env->FindClass("qrx/testing/JniHop");
    jobject hop = env->NewObject(hopClass, env->GetMethodID(hopClass, "<init>", "()V"));
    const jmethodID call = env->GetMethodID(hopClass, "hop", "(J)V");
    const auto inFlight = static_cast<size_t>(state.range(0));
    std::vector<double> latencies;
    std::vector<Clock::time_point> started(inFlight);
    for (auto _ : state) {
        Round round(inFlight);
        gHopRound = &round;
        for (size_t i = 0; i < inFlight; ++i) {
            started[i] = Clock::now();
            env->CallVoidMethod(hop, call, static_cast<jlong>(i));
        }
        round.wait();
        for (size_t i = 0; i < inFlight; ++i) latencies.push_back(micros(started[i], round.end(i)));
    }
    if (env->ExceptionCheck()) state.SkipWithError("Java exception");
    env->CallVoidMethod(hop, env->GetMethodID(hopClass, "close", "()V"));
    env->DeleteLocalRef(hop);
    env->DeleteLocalRef(hopClass);
    report(state, "hop", latencies);
}
BENCHMARK(BM_JniHop)->Arg(1)->Arg(64)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

struct Bridge {
    Bridge() {
        executor = std::make_shared<qrx::executors::ThreadedExecutor>(4, "bench");
        qrx::plexwire::AuthData auth;
        auth.activeGrant = "vorta_relays";
        bridge = std::make_shared<PlexwireAndroid>(executor, "wss://h:443/v3/wsconnect", false, auth,
                                                   qrx::plexwire::ClientMetadata{});
        auto farEnd = qrx::testing::FarEnd::last();
        // A reply that overtakes the filing of its request goes back to Java,
        // which completes the request from it, as the real wrapper does.
        farEnd.setCompleteHandedBackReplies(true);
        farEnd.answerEveryRequest(200);
    }
    ~Bridge() {
        bridge.reset();
        executor->stop();
    }
    std::shared_ptr<qrx::executors::ThreadedExecutor> executor;
    std::shared_ptr<PlexwireAndroid> bridge;
};

std::shared_ptr<qrx::ZNHttpRequest> makeRequest() {
    return qrx::makeHttpRequest(qrx::ZUri("https://svc.example/v1/things"), qrx::POST,
                                {{"Content-Type", "application/json"}}, std::nullopt,
                                qrx::makeStringPayload(R"({"body":"some text of a typical command"})"));
}

void BM_BridgeRoundTrip(benchmark::State& state) {
    Bridge bridge;
    const auto inFlight = static_cast<size_t>(state.range(0));
    std::vector<double> latencies;
    std::vector<Clock::time_point> started(inFlight);
    std::vector<std::shared_ptr<qrx::ZNHttpRequest>> requests(inFlight);
    std::vector<qrx::future<qrx::ZOperationResult<std::shared_ptr<qrx::IZNHttpResponse>>>> results(inFlight);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& request : requests) request = makeRequest();
        state.ResumeTiming();
        Round round(inFlight);
        for (size_t i = 0; i < inFlight; ++i) {
            started[i] = Clock::now();
            results[i] = bridge.bridge->sendRequestImpl(requests[i]).then([&round, i](const auto& result) {
                round.arrived(i);
                return result;
            });
        }
        round.wait();
        for (size_t i = 0; i < inFlight; ++i) {
            if (!results[i].get().isSuccessful()) state.SkipWithError("request failed");
            latencies.push_back(micros(started[i], round.end(i)));
        }
    }
    report(state, "bridge", latencies);
}
BENCHMARK(BM_BridgeRoundTrip)->Arg(1)->Arg(64)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

void printRatios() {
    for (int64_t inFlight : {1, 64}) {
        const auto bridge = results().find({"bridge", inFlight});
        const auto hop = results().find({"hop", inFlight});
        if (bridge == results().end() || hop == results().end()) continue;
        std::printf("bridge/hop at %lld in flight: p50 %.2f (%.1f / %.1f us), p99 %.2f (%.1f / %.1f us)\n",
                    static_cast<long long>(inFlight), bridge->second.p50 / hop->second.p50, bridge->second.p50,
                    hop->second.p50, bridge->second.p99 / hop->second.p99, bridge->second.p99, hop->second.p99);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qrx::testing::JvmEnvironment::Options options;
    options.classes = qrx::testing::transportClassNames();
    options.checkJni = false;
    qrx::testing::JvmEnvironment jvm(options);
    jvm.SetUp();
    JNIEnv* env = qrx::testing::JvmEnvironment::env();
    qrx::testing::registerTransportNatives(env);
    const JNINativeMethod hopMethods[] = {
        {const_cast<char*>("hopped"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&hopped)},
    };
    jclass hopClass = env->FindClass("qrx/testing/JniHop");
    if (!hopClass || env->RegisterNatives(hopClass, hopMethods, 1) != JNI_OK) {
        std::fprintf(stderr, "cannot register qrx.testing.JniHop.hopped\n");
        return 1;
    }
    env->DeleteLocalRef(hopClass);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
