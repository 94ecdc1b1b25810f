// The Java transport bridge's round trip, stated against the bare JNI hop it
// cannot do without (native code calls Java, one Java thread calls native code
// back) and against that hop plus the hand-off to a pool like the client's
// executor, which the bridge needs too. All run in one VM started without
// -Xcheck:jni, and every far end is one Java thread that builds no text: the
// bridge's copies a prepared reply frame and writes the request's id into it,
// which completes the request natively. Latency runs from the call to the
// arrival of the answer in native code (the bridge: its continuation), at 1
// and at 64 calls in flight; the ratios, medians over the repetitions, close
// the run. A reply that came back through Java instead (counted in via_java)
// would mean the far end built text after all.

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
#include "transport/http/ZNHttpResponse.h"
#include "transport/plexwire/PlexwireAndroid.h"

namespace {

using Clock = std::chrono::steady_clock;
using qrx::plexwire::PlexwireAndroid;

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

void report(benchmark::State& state, std::vector<double>& latencies) {
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    Percentiles found;
    found.p50 = latencies[latencies.size() / 2];
    found.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["p50_us"] = found.p50;
    state.counters["p99_us"] = found.p99;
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

// The round the Java hop thread answers into, and the pool it hands the
// answer to first, if any.
std::atomic<Round*> gHopRound{nullptr};
std::atomic<qrx::AbstractExecutor*> gHopPool{nullptr};

void JNICALL hopped(JNIEnv*, jclass, jlong token) {
    Round* round = gHopRound.load();
    const auto call = static_cast<size_t>(token);
    if (auto* pool = gHopPool.load()) {
        pool->post([round, call] { round->arrived(call); });
    } else {
        round->arrived(call);
    }
}

void runHops(benchmark::State& state, qrx::AbstractExecutor* pool) {
    JNIEnv* env = jni_loom::AttachCurrentThread();
    jclass hopClass = env->FindClass("qrx/testing/JniHop");
    jobject hop = env->NewObject(hopClass, env->GetMethodID(hopClass, "<init>", "()V"));
    const jmethodID call = env->GetMethodID(hopClass, "hop", "(J)V");
    const auto inFlight = static_cast<size_t>(state.range(0));
    std::vector<double> latencies;
    std::vector<Clock::time_point> started(inFlight);
    gHopPool = pool;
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
    gHopPool = nullptr;
    if (env->ExceptionCheck()) state.SkipWithError("Java exception");
    env->CallVoidMethod(hop, env->GetMethodID(hopClass, "close", "()V"));
    env->DeleteLocalRef(hop);
    env->DeleteLocalRef(hopClass);
    report(state, latencies);
}

void BM_JniHop(benchmark::State& state) { runHops(state, nullptr); }
BENCHMARK(BM_JniHop)->Arg(1)->Arg(64)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

// The hop whose Java thread posts the answer to a pool like the bridge's: the
// hand-offs the bridge cannot do without, since a received frame is processed
// on the client's executor, never on the Java thread that delivers it. Only
// one in flight: 64 answers posted at once measure a burst of wake-ups the
// bridge, whose requests leave one by one, does not see.
void BM_JniHopThenPost(benchmark::State& state) {
    qrx::executors::ThreadedExecutor pool(4, "hop");
    runHops(state, &pool);
    pool.stop();
}
BENCHMARK(BM_JniHopThenPost)->Arg(1)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

struct Bridge {
    Bridge() {
        executor = std::make_shared<qrx::executors::ThreadedExecutor>(4, "bench");
        qrx::plexwire::AuthData auth;
        auth.activeGrant = "vorta_relays";
        bridge = std::make_shared<PlexwireAndroid>(executor, "wss://h:443/v3/wsconnect", false, auth,
                                                   qrx::plexwire::ClientMetadata{});
        auto farEnd = qrx::testing::FarEnd::last();
        // A reply handed back to Java, none expected, would complete its
        // request from there, as the real wrapper does (counted in via_java).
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
    int64_t viaJava = 0;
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
            const auto result = results[i].get();
            if (!result.isSuccessful()) state.SkipWithError("request failed");
            // A natively completed reply carries the parsed response itself.
            if (!std::dynamic_pointer_cast<qrx::ZNHttpResponse>(result.value)) ++viaJava;
            latencies.push_back(micros(started[i], round.end(i)));
        }
    }
    state.counters["via_java"] = static_cast<double>(viaJava);
    report(state, latencies);
}
BENCHMARK(BM_BridgeRoundTrip)->Arg(1)->Arg(64)->UseRealTime()->MinWarmUpTime(0.5)->MinTime(2.0);

// Shows the runs as the flags ask, and keeps the percentiles of the runs it
// shows, so that the closing ratios are those of the figures above them: the
// median over the repetitions when there are several.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    RatioReporter() : shown_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto p50 = run.counters.find("p50_us");
            const auto p99 = run.counters.find("p99_us");
            if (p50 == run.counters.end() || p99 == run.counters.end()) continue;
            Kept& kept = kept_[{run.run_name.function_name, run.run_name.args}];
            const Percentiles found{p50->second.value, p99->second.value};
            // A median, once there, stands for all the repetitions.
            if (median) {
                kept.runs = {found};
                kept.median = true;
            } else if (!kept.median) {
                kept.runs.push_back(found);
            }
        }
        shown_->ReportRuns(runs);
    }
    void Finalize() override {
        shown_->Finalize();
        for (const char* limit : {"BM_JniHop", "BM_JniHopThenPost"}) {
            for (const char* inFlight : {"1", "64"}) {
                const auto bridge = kept_.find({"BM_BridgeRoundTrip", inFlight});
                const auto hop = kept_.find({limit, inFlight});
                if (bridge == kept_.end() || hop == kept_.end()) continue;
                const Percentiles b = bridge->second.middle();
                const Percentiles h = hop->second.middle();
                std::printf("bridge/%s at %s in flight: p50 %.2f (%.1f / %.1f us), p99 %.2f (%.1f / %.1f us)\n",
                            limit + 3, inFlight, b.p50 / h.p50, b.p50, h.p50, b.p99 / h.p99, b.p99, h.p99);
            }
        }
    }

private:
    struct Kept {
        bool median = false;
        std::vector<Percentiles> runs;
        // The middle p50 and p99 of the runs, when the library gave no median.
        Percentiles middle() const {
            std::vector<double> p50s;
            std::vector<double> p99s;
            for (const auto& run : runs) {
                p50s.push_back(run.p50);
                p99s.push_back(run.p99);
            }
            std::sort(p50s.begin(), p50s.end());
            std::sort(p99s.begin(), p99s.end());
            return {p50s[p50s.size() / 2], p99s[p99s.size() / 2]};
        }
    };

    std::unique_ptr<benchmark::BenchmarkReporter> shown_;
    std::map<std::pair<std::string, std::string>, Kept> kept_;
};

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
