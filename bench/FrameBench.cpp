// Frame writing and parsing beside a plain copy of the same frame bytes into a
// new buffer, for bodies of 0 B, 1 KB and 64 KB: the ratio is what a frame
// costs in copies.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/plexwire/Parser.h"
#include "transport/plexwire/Writer.h"

namespace {

const std::string kId = "RQ0123456789abcdef0123456789abcdef";

std::shared_ptr<qrx::ZNHttpRequest> makeRequest(size_t bodySize) {
    return qrx::makeHttpRequest(
        qrx::ZUri("https://aim.zelkor.com/Client/v2/Conversations/CH00000000000000000000000000000000/Messages?"
                  "PageSize=50&Order=desc"),
        qrx::ZNHttpMethod::POST,
        {{"Content-Type", "application/json; charset=utf-8"}, {"X-Zelkor-Mutation-Id", "0f9c2c3e-1d4b"}},
        std::nullopt, bodySize ? qrx::makeStringPayload(std::string(bodySize, 'x')) : nullptr);
}

std::shared_ptr<std::vector<char>> makeReply(size_t bodySize) {
    const std::string header =
        R"({"http_headers":{"Content-Type":"application/json","X-Request":["a","b"]},)"
        R"("http_status":{"code":200,"status":"OK"},"id":")" + kId + R"(","method":"reply",)"
        R"("payload_size":)" + std::to_string(bodySize) + R"(,"status":{"code":200}})";
    std::string frame = "PLEXWIRE V3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\n";
    if (bodySize) frame += std::string(bodySize, 'y') + "\r\n";
    return std::make_shared<std::vector<char>>(frame.begin(), frame.end());
}

void copyBytes(benchmark::State& state, const std::vector<char>& source) {
    for (auto _ : state) {
        auto copy = std::make_shared<std::vector<char>>(source.size());
        std::memcpy(copy->data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_WriteFrame(benchmark::State& state) {
    auto request = makeRequest(static_cast<size_t>(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        request->resetForResend();
        auto frame = qrx::plexwire::writeFrame("vorta_relays", kId, request);
        size = frame->size();
        benchmark::DoNotOptimize(frame->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_CopyWrittenFrame(benchmark::State& state) {
    auto request = makeRequest(static_cast<size_t>(state.range(0)));
    copyBytes(state, *qrx::plexwire::writeFrame("vorta_relays", kId, request));
}

void BM_ParseFrame(benchmark::State& state) {
    const auto frame = makeReply(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = qrx::plexwire::parseFrame(frame);
        benchmark::DoNotOptimize(result.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame->size()));
}

void BM_CopyParsedFrame(benchmark::State& state) {
    copyBytes(state, *makeReply(static_cast<size_t>(state.range(0))));
}

BENCHMARK(BM_WriteFrame)->Arg(0)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_CopyWrittenFrame)->Arg(0)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_ParseFrame)->Arg(0)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_CopyParsedFrame)->Arg(0)->Arg(1024)->Arg(64 * 1024);

}  // namespace

BENCHMARK_MAIN();
