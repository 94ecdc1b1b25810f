// Requests through the Java transport bridge, answered at once by the Java
// far end with a reply frame that completes them natively.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "tests/support/plexwire/FarEnd.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/plexwire/PlexwireAndroid.h"

namespace {

using Clock = std::chrono::steady_clock;
using qrx::plexwire::PlexwireAndroid;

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

// Each round sends `inFlight` requests, then waits for all; latency runs from
// sendRequestImpl to the completion handler.
void BM_RoundTrip(benchmark::State& state) {
    Bridge bridge;
    const auto inFlight = static_cast<size_t>(state.range(0));
    std::vector<double> latencies;
    for (auto _ : state) {
        std::vector<Clock::time_point> started(inFlight);
        std::vector<std::shared_ptr<std::atomic<int64_t>>> finished(inFlight);
        std::vector<qrx::future<qrx::ZOperationResult<std::shared_ptr<qrx::IZNHttpResponse>>>> results;
        results.reserve(inFlight);
        for (size_t i = 0; i < inFlight; ++i) {
            finished[i] = std::make_shared<std::atomic<int64_t>>(0);
            started[i] = Clock::now();
            auto done = finished[i];
            results.push_back(bridge.bridge->sendRequestImpl(makeRequest()).then([done](const auto& result) {
                done->store(Clock::now().time_since_epoch().count());
                return result;
            }));
        }
        for (size_t i = 0; i < inFlight; ++i) {
            if (!results[i].get().isSuccessful()) state.SkipWithError("request failed");
            const auto end = Clock::time_point(Clock::duration(finished[i]->load()));
            latencies.push_back(std::chrono::duration<double, std::micro>(end - started[i]).count());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inFlight));
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}
BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(64)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qrx::testing::JvmEnvironment::Options options;
    options.classes = qrx::testing::transportClassNames();
    qrx::testing::JvmEnvironment jvm(options);
    jvm.SetUp();
    qrx::testing::registerTransportNatives(qrx::testing::JvmEnvironment::env());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
