// Paging of one conversation's messages through the messages collection, over
// the real data list and sync client against the simulated Tessel service;
// each collection reads a list of 1,000 messages of its own. Everything runs
// on one manual executor on the benchmark's thread, but the calls of the
// other thread in the last benchmark.
//
// BM_ColdBesideWarm: the last 50 and the last 1,000 from a fresh collection
// over a list opened for it (the items fetched from the service, every one
// parsed into a new message; `cold_requests` counts the service requests),
// beside the same page from a collection that holds every message (`warm`).
// BM_ColdBesideItsFetch: the same cold page beside the data list's share of
// it (`fetch`: a fresh list's query answered by the service and its items
// read); `parse_per_message_ns` is what the collection adds per message.
// BM_OnePageBesidePagesOf50: the last 1,000 in one page beside the same 1,000
// as the last 50 and 19 pages of 50 before them, as a reader scrolls back
// (`pages_of_50`): x_limit is the cost per message of 1,000 against 50.
// BM_WarmPageBesideItsReads: a warm page of 1,000 beside the 1,000 item reads
// of the data list alone (`get_item`), which the page makes under the
// collection's state lock.
// BM_CallerDuringWarmPages: how long a call into the collection from another
// thread takes to return while warm pages of 50 or 1,000 are built one after
// the other: a page of one message, which takes the state lock, beside a
// look-up of a cached message, which does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/pagedConversation.h"
#include "bench/sideBySide.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/ZMDataList.h"
#include "messaging/messages/ZMessages.h"

namespace {

using namespace std::chrono_literals;
using qrx::bench::Conversation;
using qrx::bench::FreshCollections;
using qrx::bench::kMessages;
using qrx::bench::part;
using qrx::bench::sideBySide;
using qrx::bench::warmMessages;
using Clock = std::chrono::steady_clock;
using Page = qrx::bench::Conversation::Page;

void BM_ColdBesideWarm(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Conversation conversation;
    auto warm = warmMessages(conversation);
    FreshCollections fresh(conversation);
    fresh.refill(1);
    if (!warm) return state.SkipWithError("the collection did not open or page");
    std::size_t read = 0;
    std::size_t requests = 0;
    sideBySide(
        state, 1,
        [&] {
            const std::size_t before = conversation.service->sentCount();
            if (auto messages = fresh.take()) read += conversation.last(*messages, count).size();
            requests += conversation.service->sentCount() - before;
        },
        [&] { fresh.refill(1); },
        part("warm", [&] { read += conversation.last(*warm, count).size(); }));
    conversation.close(warm);
    if (read != 2 * count * static_cast<std::size_t>(state.iterations())) {
        return state.SkipWithError("a page held the wrong number of messages");
    }
    state.counters["cold_per_message_ns"] = state.counters["figure_ns"] / count;
    state.counters["warm_per_message_ns"] = state.counters["limit_ns"] / count;
    // Service requests of a cold page: 0 when the sync client's cache answers it.
    state.counters["cold_requests"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ColdBesideWarm)->ArgName("count")->Arg(50)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Tells the indexes of the last query.
class QueryDone final : public qrx::IZMDataListObserver {
public:
    void onQueryDone(const ListPtr&, const std::vector<int64_t>& reported, int) override {
        indexes = reported;
        done = true;
    }
    std::vector<int64_t> indexes;
    bool done = false;
};

// The data list's share of a cold page: a fresh list wrapper over a list
// opened for it, its query answered by the service and its items read, as the
// collection reads them before it parses each.
class FreshFetch {
public:
    explicit FreshFetch(Conversation& conversation) : conversation_(conversation) {}

    void prepare() {
        list_ = conversation_.factory->createDataList(conversation_.seedList(), conversation_.executor, observer_);
        for (int i = 0; i < 20 && list_->getSid().empty(); ++i) conversation_.executor->advance(100ms);
    }
    std::size_t fetch(uint32_t count) {
        if (!list_) return 0;
        observer_->done = false;
        list_->queryLast(count, list_->nextRequestId());
        for (int i = 0; i < 100 && !observer_->done; ++i) {
            if (conversation_.executor->runPending() == 0 && !observer_->done) conversation_.executor->advance(10ms);
        }
        std::size_t read = 0;
        for (int64_t index : observer_->indexes) read += list_->getItem(index) ? 1 : 0;
        list_.reset();
        return read;
    }

private:
    Conversation& conversation_;
    const std::shared_ptr<QueryDone> observer_ = std::make_shared<QueryDone>();
    std::shared_ptr<qrx::ZMDataList> list_;
};

void BM_ColdBesideItsFetch(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Conversation conversation;
    FreshCollections fresh(conversation);
    FreshFetch fetch(conversation);
    const auto prepare = [&] {
        fresh.refill(1);
        fetch.prepare();
    };
    prepare();
    std::size_t read = 0;
    sideBySide(
        state, 1,
        [&] {
            if (auto messages = fresh.take()) read += conversation.last(*messages, count).size();
        },
        prepare, part("fetch", [&] { read += fetch.fetch(count); }));
    if (read != 2 * count * static_cast<std::size_t>(state.iterations())) {
        return state.SkipWithError("a page or a fetch held the wrong number of messages");
    }
    // What the collection adds to each message fetched: its parse and the message object.
    state.counters["parse_per_message_ns"] = (state.counters["figure_ns"] - state.counters["limit_ns"]) / count;
}
BENCHMARK(BM_ColdBesideItsFetch)->ArgName("count")->Arg(50)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_OnePageBesidePagesOf50(benchmark::State& state) {
    const bool cold = state.range(0) == 0;
    Conversation conversation;
    auto warm = cold ? nullptr : warmMessages(conversation);
    FreshCollections fresh(conversation);
    const auto collection = [&]() { return cold ? fresh.take() : warm; };
    fresh.refill(cold ? 1 : 0);
    if (!cold && !warm) return state.SkipWithError("the collection did not open or page");
    std::size_t read = 0;
    sideBySide(
        state, 1,
        [&] {
            if (auto messages = collection()) read += conversation.last(*messages, kMessages).size();
        },
        [&] { fresh.refill(cold ? 1 : 0); },
        part("pages_of_50", [&] {
            if (auto messages = collection()) read += conversation.scrollBack(*messages, kMessages);
        }));
    conversation.close(warm);
    if (read != 2 * static_cast<std::size_t>(kMessages) * static_cast<std::size_t>(state.iterations())) {
        return state.SkipWithError("the pages held the wrong number of messages");
    }
}
BENCHMARK(BM_OnePageBesidePagesOf50)->ArgName("warm")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WarmPageBesideItsReads(benchmark::State& state) {
    Conversation conversation;
    auto warm = warmMessages(conversation);
    if (!warm) return state.SkipWithError("the collection did not open or page");
    // A second wrapper of the same list, its own entity's cache filled by a
    // query as the collection's was, so that every read is a cache hit.
    auto list = conversation.factory->createDataList(conversation.lastList, conversation.executor, {});
    conversation.executor->advance(100ms);
    list->queryLast(kMessages, list->nextRequestId());
    for (int i = 0; i < 10; ++i) conversation.executor->advance(100ms);
    std::size_t read = 0;
    sideBySide(
        state, 1, [&] { read += conversation.last(*warm, kMessages).size(); }, nullptr,
        part("get_item", [&] {
            for (int64_t i = 0; i < kMessages; ++i) read += list->getItem(i) ? 1 : 0;
        }));
    conversation.close(warm);
    if (read != 2 * static_cast<std::size_t>(kMessages) * static_cast<std::size_t>(state.iterations())) {
        return state.SkipWithError("a read or a page missed messages");
    }
    state.counters["get_item_share"] = state.counters["limit_ns"] / state.counters["figure_ns"];
}
BENCHMARK(BM_WarmPageBesideItsReads)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Another thread calls into the collection again and again: a page of one
// message (each waits for its answer before the next), which takes the
// collection's state lock, or a look-up of a cached message by index, which
// does not. The time each call takes to return is mostly the wait for a lock.
class Caller {
public:
    Caller(std::shared_ptr<qrx::ZMessages> messages, bool page)
        : messages_(std::move(messages)), page_(page), thread_([this] { run(); }) {}
    ~Caller() { stop(); }

    void stop() {
        running_.store(false);
        if (thread_.joinable()) thread_.join();
    }
    // In microseconds, sorted.
    std::vector<double> waits() {
        std::sort(waits_.begin(), waits_.end());
        return waits_;
    }

private:
    static constexpr std::size_t kMostCalls = 1000000;

    void run() {
        while (running_.load() && waits_.size() < kMostCalls) {
            auto answered = std::make_shared<std::atomic<bool>>(!page_);
            const auto start = Clock::now();
            if (page_) {
                messages_->getMessagesBefore(
                    [answered](std::shared_ptr<qrx::IZMResult>, Page) { answered->store(true); }, 0, 1);
            } else {
                benchmark::DoNotOptimize(messages_->getMessageByIndex(0));
            }
            waits_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            while (running_.load() && !answered->load()) std::this_thread::yield();
        }
    }

    const std::shared_ptr<qrx::ZMessages> messages_;
    const bool page_;
    std::atomic<bool> running_{true};
    std::vector<double> waits_;
    std::thread thread_;
};

double at(const std::vector<double>& sorted, double quantile) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(quantile * static_cast<double>(sorted.size())))];
}

void BM_CallerDuringWarmPages(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Conversation conversation;
    auto warm = warmMessages(conversation);
    if (!warm) return state.SkipWithError("the collection did not open or page");
    std::size_t read = 0;
    Caller caller(warm, state.range(1) == 1);
    for (auto _ : state) read += conversation.last(*warm, count).size();
    caller.stop();
    // Its last call's answer.
    conversation.executor->runPending();
    conversation.close(warm);
    if (read != count * static_cast<std::size_t>(state.iterations())) {
        return state.SkipWithError("a page held the wrong number of messages");
    }
    const std::vector<double> waits = caller.waits();
    state.counters["calls"] = static_cast<double>(waits.size());
    state.counters["call_p50_us"] = at(waits, 0.5);
    state.counters["call_p99_us"] = at(waits, 0.99);
    state.counters["call_max_us"] = waits.empty() ? 0 : waits.back();
}
BENCHMARK(BM_CallerDuringWarmPages)
    ->ArgNames({"count", "page_of_one"})
    ->ArgsProduct({{50, 1000}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
