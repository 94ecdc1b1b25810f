// The messaging client's listener dispatch and its share of every pushed
// Tessel event, each beside its limit: 5,000 listener events through the
// client's strand beside 5,000 plain posts of the same listener call; a 4 KB
// Tessel event handed to both transport observers (the sync router and the
// client, which reads every targeted message for a badge) beside the router alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bench/sideBySide.h"
#include "foundation/LogLevel.h"
#include "foundation/ThreadedExecutor.h"
#include "foundation/constants.h"
#include "messaging/client/ZMClient.h"
#include "sync/core/ZSNotificationRouter.h"
#include "tests/messaging/client/ClientFakes.h"
#include "transport/http/ZNPayloadHelper.h"

namespace {

using qrx::bench::part;
using qrx::bench::sideBySide;
using qrx::executors::ThreadedExecutor;

// Size of one batch on either side; each batch also adds it to the running target that it waits
// for.
constexpr int kEvents = 5000;
constexpr int kThreads = 16;

// Counts the listener calls; every other call is not made here.
class CountingListener final : public qrx::IZMClientListener {
public:
    // Grows over the whole benchmark and is not reset between batches, so it is compared with a
    // cumulative target.
    std::atomic<long> count{0};

    // The one callback that both sides drive. Plain posts may run on several pool threads at once,
    // hence the atomic add; its release pairs with the acquire load in waitFor.
    void onUserUpdated(std::shared_ptr<qrx::IZMUser>, qrx::ZMUserUpdate) override {
        count.fetch_add(1, std::memory_order_release);
    }
    void onClientSynchronization(qrx::ZMClientSynchronization) override {}
    void onError(std::shared_ptr<qrx::IZMResult>) override {}
    void onNewMessageNotification(const std::string&, const std::string&, int32_t) override {}
    void onAddedToChannelNotification(const std::string&) override {}
    void onRemovedFromChannelNotification(const std::string&) override {}
    void onBadgeCountNotification(int32_t) override {}
    void onNotificationSubscribed() override {}
    void onNotificationFailed(std::shared_ptr<qrx::IZMResult>) override {}
    void onChannelUpdated(std::shared_ptr<qrx::IZMChannel>, qrx::ZMChannelUpdate) override {}
    void onChannelAdded(std::shared_ptr<qrx::IZMChannel>) override {}
    void onChannelDeleted(std::shared_ptr<qrx::IZMChannel>) override {}
    void onMessageUpdated(std::shared_ptr<qrx::IZMessage>, qrx::ZMMessageUpdate) override {}
    void onMessageAdded(std::shared_ptr<qrx::IZMessage>) override {}
    void onMessageDeleted(std::shared_ptr<qrx::IZMessage>) override {}
    void onMemberUpdated(std::shared_ptr<qrx::IZMember>, qrx::ZMMemberUpdate) override {}
    void onMemberAdded(std::shared_ptr<qrx::IZMember>) override {}
    void onMemberDeleted(std::shared_ptr<qrx::IZMember>) override {}
    void onTypingStarted(std::shared_ptr<qrx::IZMChannel>, std::shared_ptr<qrx::IZMember>) override {}
    void onTypingEnded(std::shared_ptr<qrx::IZMChannel>, std::shared_ptr<qrx::IZMember>) override {}
    void onUserSubscribed(std::shared_ptr<qrx::IZMUser>) override {}
    void onUserUnsubscribed(std::shared_ptr<qrx::IZMUser>) override {}
};

class NullSyncListener final : public qrx::IZSNotificationListener {
public:
    // Passing the arguments to DoNotOptimize keeps the compiler from treating them as unused.
    void onNotification(const nlohmann::json& message, bool isEvent) override {
        benchmark::DoNotOptimize(&message);
        benchmark::DoNotOptimize(isEvent);
    }
    void onTransportStateChanged(bool) override {}
};

// Spins, yielding the processor, until the count reaches the target. There is no timeout, so each
// event raised must end in one listener call for the benchmark to go on.
void waitFor(const std::atomic<long>& counter, long target) {
    while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

std::shared_ptr<qrx::ZMClient> makeClient(const std::shared_ptr<ThreadedExecutor>& executor,
                                          const std::shared_ptr<CountingListener>& listener) {
    auto calls = std::make_shared<qrx::testing::CallRecorder>();
    return std::make_shared<qrx::ZMClient>(executor, "token", listener,
                                           std::make_shared<qrx::testing::FakeObjectsFactory>(calls), nullptr,
                                           std::weak_ptr<qrx::plexwire::IClient>(), nullptr);
}

// Per batch of 5,000 events, each raised on the calling thread and run on the
// client's strand; the limit posts the same listener call to the same pool.
void BM_ListenerEvents5000(benchmark::State& state) {
    auto executor = std::make_shared<ThreadedExecutor>(kThreads, "");
    auto listener = std::make_shared<CountingListener>();
    auto client = makeClient(executor, listener);
    auto user = std::make_shared<qrx::testing::FakeUser>("alice");
    // Shared by both sides because they count into one listener: a batch of each takes it from 0
    // to 5,000 and then to 10,000.
    long expected = 0;
    sideBySide(
        state, 1,
        [&] {
            for (int i = 0; i < kEvents; ++i) client->onUserUpdated(user, 2);
            expected += kEvents;
            // Waiting inside the step makes it end with the last listener call, not with the last
            // event queued, and leaves no late calls to be counted for the other side.
            waitFor(listener->count, expected);
        },
        {}, part("executor_posts", [&] {
            for (int i = 0; i < kEvents; ++i) {
                // The captures copy both shared pointers, so each task keeps the listener and the
                // user alive until it has run.
                executor->post([listener, user] { listener->onUserUpdated(user, 2); });
            }
            expected += kEvents;
            waitFor(listener->count, expected);
        }));
    // The client is shut down and released while the pool still runs, so that work left on its
    // strand can still find a thread; the pool stops last.
    client->shutdown();
    client.reset();
    executor->stop();
}
// With UseManualTime the library takes the time reported through SetIterationTime instead of
// timing the loop, which here runs both sides.
BENCHMARK(BM_ListenerEvents5000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Builds an event of exactly `size` bytes by padding the text value. The opening takes 94 bytes
// and the tail 4, so 4,096 leaves 3,998 for the filler. The size must be at least 98: the
// subtraction is unsigned and would wrap below that.
std::string tesselEvent(size_t size) {
    std::string event =
        R"({"event_type":"map_item_updated","event":{"map_sid":"MP1","item_key":"k","item_data":{"text":")";
    const std::string tail = R"("}}})";
    event.append(size - event.size() - tail.size(), 'x');
    return event + tail;
}

// One 4 KB Tessel event as the transport hands it to its observers.
void BM_TesselEventThroughClientObserver(benchmark::State& state) {
    auto executor = std::make_shared<ThreadedExecutor>(1, "");
    auto listener = std::make_shared<CountingListener>();
    auto client = makeClient(executor, listener);
    auto syncListener = std::make_shared<NullSyncListener>();
    auto router = std::make_shared<qrx::ZSNotificationRouter>(syncListener);
    // Built once, ahead of the steps, so that neither side pays for making the event and both read
    // the same payload.
    const auto payload = qrx::makeStringPayload(tesselEvent(4096));
    const std::string& type = qrx::tessel::kEventNotificationType;
    sideBySide(
        state, 64,
        [&] {
            // Same router call as in the part "router_alone", so what this side costs beyond that
            // part is the client's own share.
            router->onTargetedMessageReceived(type, payload);
            client->onTargetedMessageReceived(type, payload);
        },
        {}, part("router_alone", [&] { router->onTargetedMessageReceived(type, payload); }));
    client->shutdown();
    client.reset();
    executor->stop();
}
BENCHMARK(BM_TesselEventThroughClientObserver)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
