// Remote events of a list and a map, from the simulated Tessel service's push
// through the notification router and the subscriptions to the observer's
// onItemAdded (a list item added at a new index) and onItemUpdated (one map
// item written again and again), beside parsing the same frames with the JSON
// library alone. Everything runs on one manual executor on the benchmark's
// thread, so the figure is the cost of the path itself.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bench/sideBySide.h"
#include "foundation/constants.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/IZSMapObserver.h"
#include "sync/core/ZSClient.h"
#include "sync/core/ZSOpenOptions.h"
#include "sync/entities/ZSEntityFactory.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"

namespace {

using qrx::testing::FakeTesselService;
using qrx::testing::TesselKind;

// Also the number of frames in each prepared vector and the factor in the final count check, so
// the refill and the check both depend on this one value.
constexpr int kBatch = 200;
const char kTesselAddr[] = "https://tessel.example.com";

// Counts additions alone. An event that arrived as any other kind would leave the count short and
// fail the check at the end of the run.
class CountingListObserver final : public qrx::IZSListObserver {
public:
    void onOpened(const std::shared_ptr<qrx::IZSList>&) override {}
    void onItemAdded(bool, const std::shared_ptr<const qrx::tessel::ListItem>&) override { ++told; }
    void onItemRemoved(bool, int64_t, nlohmann::json) override {}
    void onItemUpdated(bool, const std::shared_ptr<const qrx::tessel::ListItem>&, nlohmann::json) override {}
    void onRemoved(bool) override {}
    void onContextUpdated(bool, const std::shared_ptr<const qrx::tessel::Context>&, nlohmann::json) override {}
    void onError(const qrx::ZErrorInfo&) override {}
    // Runs up for the life of the observer and is never reset, so readers take a difference.
    std::atomic<long> told{0};
};

// Counts updates, not additions: the map is seeded with the key already present, so each pushed
// frame must reach the observer as a change to it.
class CountingMapObserver final : public qrx::IZSMapObserver {
public:
    void onOpened(const std::shared_ptr<qrx::IZSMap>&) override {}
    void onItemAdded(bool, const std::shared_ptr<const qrx::tessel::MapItem>&) override {}
    void onItemUpdated(bool, const std::shared_ptr<const qrx::tessel::MapItem>&, nlohmann::json) override { ++told; }
    void onItemRemoved(bool, const std::string&, nlohmann::json) override {}
    void onRemoved(bool) override {}
    void onContextUpdated(bool, const std::shared_ptr<const qrx::tessel::Context>&, nlohmann::json) override {}
    void onError(const qrx::ZErrorInfo&) override {}
    std::atomic<long> told{0};
};

// The entity an open gives, once the executor has run the open.
template <typename Future>
auto opened(qrx::testing::ManualExecutor& executor, const Future& open) {
    // The open completes on the executor, which runs on this same thread, so get() has to come
    // after this or it would wait for work nobody runs.
    executor.advance(std::chrono::milliseconds(500));
    auto result = open.get();
    // A failed open becomes an empty pointer, which ready() later reports as false.
    return result.success ? result.value : decltype(result.value)();
}

// The sync client against the simulated service, with one list and one map
// open and subscribed.
class Collections {
public:
    // Seeding comes before opening because it yields the sids that the opens ask for.
    Collections() {
        service->setDefaultReply(FakeTesselService::Reply::served());
        plexwire = qrx::testing::TestPlexwire::attach(service);
        client = qrx::ZSClient::create(executor, plexwire, configuration, std::make_shared<qrx::ZSEntityFactory>());
        listSid = service->tessel().seed({TesselKind::List, "", std::nullopt, nlohmann::json::object(), {}, {}});
        // The seeded entry uses the same key that mapFrame writes, which is what makes those
        // frames updates.
        mapSid = service->tessel().seed(
            {TesselKind::Map, "", std::nullopt, nlohmann::json::object(), {}, {{"key", {{"n", 0}}}}});
        list = opened(*executor, client->openList(listObserver, options(listSid), std::nullopt));
        map = opened(*executor, client->openMap(mapObserver, options(mapSid), std::nullopt));
    }
    // The collections are released first, then the client is shut down, and the executor stops
    // last so that it is still there for both.
    ~Collections() {
        list.reset();
        map.reset();
        client->shutdown(0);
        executor->stop();
    }

    bool ready() const { return list && map; }
    long told(bool ofList) const { return ofList ? listObserver->told.load() : mapObserver->told.load(); }

    // A new index each time, so that each event is told.
    std::string listFrame() {
        // One number serves as id, index and payload: the first call gives 1 for all three, the
        // second gives 2. Frames must therefore be delivered in the order they were made.
        ++listEvents_;
        return R"({"event_type":"list_item_added","event":{"list_sid":")" + listSid + R"(","id":)" +
               std::to_string(listEvents_) + R"(,"date_created":"2026-03-01T00:00:00Z","item_index":)" +
               std::to_string(listEvents_) +
               R"(,"item_revision":"0","item_data":{"text":"a message of some length","n":)" +
               std::to_string(listEvents_) + "}}}";
    }
    // The same key each time, each event newer than the last.
    std::string mapFrame() {
        ++mapEvents_;
        // The id is a JSON number but the revision is the same number in quotes, and both rise
        // together. The three closing braces end the item data, the event and the frame.
        return R"({"event_type":"map_item_updated","event":{"map_sid":")" + mapSid + R"(","id":)" +
               std::to_string(mapEvents_) +
               R"(,"date_created":"2026-03-01T00:00:00Z","item_key":"key","item_revision":")" +
               std::to_string(mapEvents_) + R"(","item_data":{"text":"a message of some length","n":)" +
               std::to_string(mapEvents_) + "}}}";
    }
    // Running the pending work here puts the whole path, up to the observer's call, inside the
    // measured operation, and the count is current on return.
    void deliver(std::string frame) {
        service->push(qrx::testing::tessel_wire::kEventMessageType, std::move(frame));
        executor->runPending();
    }

    // Members are initialised in declaration order, and the service is built from the executor, so
    // the executor must stay above it.
    std::shared_ptr<qrx::testing::ManualExecutor> executor = std::make_shared<qrx::testing::ManualExecutor>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<qrx::testing::FakeConfiguration> configuration = std::make_shared<qrx::testing::FakeConfiguration>(
        std::map<std::string, std::string>{{qrx::config_keys::kDataServiceAddr, kTesselAddr}});
    std::shared_ptr<qrx::testing::TestPlexwire> plexwire;
    std::shared_ptr<qrx::IZSClient> client;
    std::shared_ptr<CountingListObserver> listObserver = std::make_shared<CountingListObserver>();
    std::shared_ptr<CountingMapObserver> mapObserver = std::make_shared<CountingMapObserver>();
    std::string listSid;
    std::string mapSid;
    std::shared_ptr<qrx::IZSList> list;
    std::shared_ptr<qrx::IZSMap> map;

private:
    // The sid goes in as the unique name, so the open refers to the seeded collection.
    static qrx::ZSOpenOptions options(const std::string& sid) {
        qrx::ZSOpenOptions options;
        options.setMode(qrx::IZSOpenOptions::Open).setUniqueName(sid);
        return options;
    }
    int64_t listEvents_ = 0;
    int64_t mapEvents_ = 0;
};

void eventsToObserver(benchmark::State& state, bool list) {
    Collections collections;
    if (!collections.ready()) {
        state.SkipWithError("the collections did not open");
        return;
    }
    // The baseline leaves out whatever was told while the collections were opening.
    const long before = collections.told(list);
    // Made ahead, untimed: the figure's batch and the parse's batch of the
    // same frames, each event newer than the one before it.
    const auto make = [&] {
        std::vector<std::string> frames;
        frames.reserve(kBatch);
        for (int i = 0; i < kBatch; ++i) frames.push_back(list ? collections.listFrame() : collections.mapFrame());
        return frames;
    };
    // Both vectors draw on the same counter: at first this one holds 1 to 200 and the parse's
    // holds 201 to 400, and the next refill here starts at 401. Delivered ids thus jump between
    // batches but still rise.
    std::vector<std::string> delivered = make();
    std::vector<std::string> parsed = make();
    std::size_t nextDelivered = 0;
    std::size_t nextParsed = 0;
    int64_t sum = 0;
    // Each frame is moved out as it is delivered, so a used vector cannot be replayed and has to
    // be made anew.
    qrx::bench::sideBySide(
        state, kBatch, [&] { collections.deliver(std::move(delivered[nextDelivered++])); },
        [&] {
            // A batch uses up exactly one vector, so this holds once per batch. A batch larger
            // than the vector would index past its end before the refill could happen.
            if (nextDelivered == delivered.size()) {
                delivered = make();
                nextDelivered = 0;
            }
            if (nextParsed == parsed.size()) {
                parsed = make();
                nextParsed = 0;
            }
        },
        qrx::bench::part("parse", [&] {
            const nlohmann::json frame = nlohmann::json::parse(parsed[nextParsed++]);
            // Reading the id and summing it gives the parse a result that is used, so the work is
            // not optimised away.
            sum += frame.at("event").at("id").get<int64_t>();
        }));
    const long told = collections.told(list) - before;
    // Three iterations, for example, must have told 600 events; a dropped or repeated one makes
    // the run an error instead of a misleading figure.
    if (told != static_cast<long>(state.iterations()) * kBatch) state.SkipWithError("an event was not told");
    state.SetItemsProcessed(told);
    benchmark::DoNotOptimize(sum);
}

void BM_ListItemAddedEvents(benchmark::State& state) { eventsToObserver(state, true); }
void BM_MapItemUpdatedEvents(benchmark::State& state) { eventsToObserver(state, false); }

BENCHMARK(BM_ListItemAddedEvents)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapItemUpdatedEvents)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
