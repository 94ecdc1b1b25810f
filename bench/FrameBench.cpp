// Frame writing and parsing beside the limits of this design, for bodies of
// 0 B, 1 KB, 64 KB, 1 MB and 16 MB, so that the fixed cost and the slope show:
// - writeFrame against building and dumping the same header with the JSON
//   library plus one plain memcpy of the body (body_copies: the frame's cost
//   per body byte in memcpys of the body);
// - parseFrame against the JSON library's parse of the frame's header alone
//   (the payload is never copied, so the limit does not grow with it);
// - the memory held while a malformed frame's error is alive, against the
//   frame itself.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/countedAllocations.h"
#include "bench/sideBySide.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/plexwire/Parser.h"
#include "transport/plexwire/Writer.h"


namespace {

using nlohmann::json;
using qrx::bench::CountingWindow;
using qrx::bench::part;
using qrx::bench::sideBySide;

const std::string kId = "RQ0123456789abcdef0123456789abcdef";
const std::string kGrant = "vorta_relays";
const std::string kHost = "aim.zelkor.com";
const std::string kPath = "/Client/v2/Conversations/CH00000000000000000000000000000000/Messages";
const std::string kContentType = "application/json; charset=utf-8";
const std::string kMutationId = "0f9c2c3e-1d4b";
constexpr size_t kMiB = 1024 * 1024;

std::shared_ptr<qrx::ZNHttpRequest> makeRequest(std::shared_ptr<qrx::IZNPayload> body) {
    return qrx::makeHttpRequest(qrx::ZUri("https://" + kHost + kPath + "?PageSize=50&Order=desc"),
                                qrx::ZNHttpMethod::POST,
                                {{"Content-Type", kContentType}, {"X-Zelkor-Mutation-Id", kMutationId}}, std::nullopt,
                                std::move(body));
}

// The writer's header, built and dumped the shortest way the JSON library allows.
std::string dumpHeader(size_t bodySize) {
    json headers = json::object();
    headers.emplace("Content-Type", kContentType);
    headers.emplace("X-Zelkor-Mutation-Id", kMutationId);
    json params = json::object();
    params.emplace("Order", "desc");
    params.emplace("PageSize", "50");
    json request = json::object();
    request.emplace("headers", std::move(headers));
    request.emplace("host", kHost);
    request.emplace("method", "POST");
    request.emplace("params", std::move(params));
    request.emplace("path", kPath);
    json header = json::object();
    header.emplace("active_grant", kGrant);
    header.emplace("http_request", std::move(request));
    header.emplace("id", kId);
    header.emplace("method", "message");
    if (bodySize) {
        header.emplace("payload_size", bodySize);
        header.emplace("payload_type", kContentType);
    }
    return header.dump(-1, ' ', false, json::error_handler_t::strict);
}

std::string replyHeader(size_t declaredSize) {
    return R"({"http_headers":{"Content-Type":"application/json","X-Request":["a","b"]},)"
           R"("http_status":{"code":200,"status":"OK"},"id":")" + kId + R"(","method":"reply",)"
           R"("payload_size":)" + std::to_string(declaredSize) + R"(,"status":{"code":200}})";
}

std::shared_ptr<std::vector<char>> makeReply(size_t bodySize, size_t declaredSize) {
    const std::string header = replyHeader(declaredSize);
    std::string frame = "PLEXWIRE V3.0 " + std::to_string(header.size()) + "\r\n" + header + "\r\n";
    if (bodySize) frame += std::string(bodySize, 'y') + "\r\n";
    return std::make_shared<std::vector<char>>(frame.begin(), frame.end());
}

int batchFor(size_t bodySize) {
    return bodySize <= 1024 ? 64 : bodySize <= 64 * 1024 ? 16 : bodySize <= kMiB ? 2 : 1;
}

void BM_WriteFrame(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto body = size ? qrx::makeStringPayload(std::string(size, 'x')) : nullptr;
    auto request = makeRequest(body);
    const std::string header = dumpHeader(size);
    std::shared_ptr<std::vector<char>> frame;
    for (int i = 0; i < 3; ++i) {
        frame.reset();
        request->resetForResend();
        frame = qrx::plexwire::writeFrame(kGrant, kId, request);
    }
    if (std::string(frame->begin(), frame->end()).find(header) == std::string::npos) {
        state.SkipWithError("the limit's header is not the frame's");
        return;
    }
    // The limit copies the same bytes to the same offset within a page as the
    // frame does (its allocation settles after the first frames): some
    // processors copy several times slower at some distances modulo 4 KiB
    // between source and target, which is the copy's cost, not the frame's.
    const char* source = body ? body->data() : nullptr;
    const ptrdiff_t pageOffset = size ? (frame->data() + frame->size() - 2 - size - source) & 4095 : 0;
    const size_t frameSize = frame->size();
    frame.reset();
    std::vector<char> target(size + 8192, '\0');
    char* copy = size ? target.data() + ((source - target.data() + pageOffset) & 4095) : target.data();
    sideBySide(
        state, batchFor(size),
        [&] {
            request->resetForResend();
            auto written = qrx::plexwire::writeFrame(kGrant, kId, request);
            benchmark::DoNotOptimize(written->data());
        },
        {},
        part("header_json",
             [&] {
                 auto text = dumpHeader(size);
                 benchmark::DoNotOptimize(text.data());
             }),
        part("body_memcpy", [&] {
            if (size) std::memcpy(copy, source, size);
            benchmark::DoNotOptimize(copy);
            benchmark::ClobberMemory();
        }));
    if (size >= 64 * 1024) {
        state.counters["body_copies"] =
            (state.counters["figure_ns"] - state.counters["header_json_ns"]) / state.counters["body_memcpy_ns"];
    }
    state.counters["page_offset"] = static_cast<double>(pageOffset);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * batchFor(size) *
                            static_cast<int64_t>(frameSize));
}

void BM_ParseFrame(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto frame = makeReply(size, size);
    const std::string header = replyHeader(size);
    const char* headerText = frame->data() + frame->size() - header.size() - 2 - (size ? size + 2 : 0);
    sideBySide(
        state, batchFor(size),
        [&] {
            auto result = qrx::plexwire::parseFrame(frame);
            benchmark::DoNotOptimize(result.get());
        },
        {},
        part("header_parse", [&] {
            auto parsed = json::parse(headerText, headerText + header.size());
            benchmark::DoNotOptimize(parsed);
        }));
}

// A frame whose declared payload size is wrong: the memory in use while its
// parse failure is held, against the frame itself.
void BM_MalformedFrameMemory(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto frame = makeReply(size, size + 1);
    long long peak = 0;
    for (auto _ : state) {
        CountingWindow window;
        try {
            qrx::plexwire::parseFrame(frame);
        } catch (const qrx::plexwire::exception& error) {
            benchmark::DoNotOptimize(&error);
            peak = window.peak();
        }
    }
    const double frameMiB = static_cast<double>(frame->size()) / kMiB;
    state.counters["frame_MiB"] = frameMiB;
    state.counters["peak_MiB"] = frameMiB + static_cast<double>(peak) / kMiB;
    state.counters["x_frame"] = (frameMiB + static_cast<double>(peak) / kMiB) / frameMiB;
}

void bodySizes(benchmark::internal::Benchmark* benchmark) {
    for (const int64_t size : {int64_t{0}, int64_t{1024}, int64_t{64 * 1024}, int64_t{kMiB}, int64_t{16 * kMiB}}) {
        benchmark->Arg(size);
    }
    benchmark->UseManualTime();
}

BENCHMARK(BM_WriteFrame)->Apply(bodySizes);
BENCHMARK(BM_ParseFrame)->Apply(bodySizes);
BENCHMARK(BM_MalformedFrameMemory)->Arg(16 * kMiB);

}  // namespace

BENCHMARK_MAIN();
