// Cost of an entity's operation queue: actions pushed through one queue (queue,
// start, complete on a worker, next) beside posting as many functions to the
// same 16-thread pool, and a superseding write into a long queue beside one
// into a queue with nothing waiting.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/SyncExecutor.h"
#include "foundation/ThreadedExecutor.h"
#include "foundation/future.h"
#include "sync/entities/ZSEntityBase.h"

namespace {

using qrx::ZErrorInfo;
using qrx::ZSObjectMetadata;

constexpr int kThreads = 16;
constexpr int kBatch = 1000;

struct BenchOperation {
    enum Operation { Write = 0, Plain = 1 };
    BenchOperation(Operation kind, std::shared_ptr<ZSObjectMetadata> metadata)
        : kind(kind), metadata(std::move(metadata)) {}
    virtual ~BenchOperation() = default;
    virtual void failWaiters(const ZErrorInfo& error) = 0;
    Operation kind;
    std::shared_ptr<ZSObjectMetadata> metadata;
};

// Stands for the request of an action; never started.
class BenchActivity final : public qrx::ZSCoreDataActivity {
public:
    BenchActivity(std::shared_ptr<qrx::AbstractExecutor> executor, int id)
        : ZSCoreDataActivity(nullptr, std::move(executor), {}, id, "BenchActivity") {}

protected:
    std::shared_ptr<qrx::ZNHttpRequest> craftRequest() override { return nullptr; }
    int parseResponse(std::shared_ptr<qrx::ZNHttpResponse>, const std::string&) override { return kFailure; }
    void onError(const ZErrorInfo&) override {}
};

// Each started action's result arrives on a worker of the pool, as an
// activity's reply does; actions tagged "hold" never get one.
class BenchEntity : public qrx::ZSEntityBase<BenchEntity, BenchOperation> {
public:
    using Result = qrx::ZSOperationResult<int>;
    using Promise = qrx::promise<Result>;
    using WriteOperation = Operation<BenchOperation::Write, Promise, bool>;
    using PlainOperation = Operation<BenchOperation::Plain, Promise, bool>;

    explicit BenchEntity(const std::shared_ptr<qrx::executors::ThreadedExecutor>& pool)
        : ZSEntityBase(pool, nullptr, {}), pool_(pool) {}

    void plain(bool hold) { addAction(makeAction(PlainOperation(promise(), nullptr, hold), false)); }
    void write() {
        addAction(makeAction(WriteOperation(promise(), std::make_shared<ZSObjectMetadata>(-1), false), false),
                  [](const std::shared_ptr<Action>& queued, const std::shared_ptr<Action>& added) {
                      if (queued->operation->kind != BenchOperation::Write) return false;
                      static_cast<WriteOperation&>(*added->operation)
                          .mergeFrom(static_cast<WriteOperation&>(*queued->operation));
                      return true;
                  });
    }

    std::atomic<long> completed{0};

    int getLastEventId() const override { return 0; }
    const std::string& getObjectType() const override { return type_; }
    void onSubscriptionUpdated(qrx::ZSSubscriptionState) override {}
    void onRemoteEvent(const std::string&, nlohmann::json, bool) override {}
    void onSubscriptionError(const ZErrorInfo&) override {}

protected:
    std::shared_ptr<qrx::ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) override {
        action->id = ++ids_;
        auto activity = std::make_shared<BenchActivity>(pool_, action->id);
        const bool hold = action->operation->kind == BenchOperation::Plain &&
                          std::get<0>(static_cast<PlainOperation&>(*action->operation).arguments);
        if (!hold) {
            pool_->post([weak = weak_from_this(), id = action->id] {
                if (auto self = weak.lock()) self->complete(id);
            });
        }
        return activity;
    }
    void processError(const ZErrorInfo&) override {}

private:
    static Promise promise() { return Promise(qrx::executors::Sync::instance()); }

    void complete(int id) {
        completeAction(id, [&](const std::shared_ptr<Action>& action) {
            if (action->operation->kind == BenchOperation::Write) {
                static_cast<WriteOperation&>(*action->operation).resolve(Result::fromValue(id));
            } else {
                static_cast<PlainOperation&>(*action->operation).resolve(Result::fromValue(id));
            }
            completed.fetch_add(1, std::memory_order_release);
        });
    }

    const std::shared_ptr<qrx::executors::ThreadedExecutor> pool_;
    const std::string type_ = "document";
    int ids_ = 0;
};

void waitFor(const std::atomic<long>& counter, long target) {
    while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// kBatch actions queued at once, run one after the other.
void BM_ActionsThroughOneQueue(benchmark::State& state) {
    auto pool = std::make_shared<qrx::executors::ThreadedExecutor>(kThreads, "");
    auto entity = std::make_shared<BenchEntity>(pool);
    long queued = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) entity->plain(false);
        queued += kBatch;
        waitFor(entity->completed, queued);
    }
    state.SetItemsProcessed(queued);
    entity.reset();
    pool->stop();
}
BENCHMARK(BM_ActionsThroughOneQueue)->UseRealTime();

// The baseline: kBatch functions posted at once to the same pool.
void BM_PostedFunctions(benchmark::State& state) {
    auto pool = std::make_shared<qrx::executors::ThreadedExecutor>(kThreads, "");
    std::atomic<long> ran{0};
    long posted = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) pool->post([&ran] { ran.fetch_add(1, std::memory_order_release); });
        posted += kBatch;
        waitFor(ran, posted);
    }
    state.SetItemsProcessed(posted);
    pool->stop();
}
BENCHMARK(BM_PostedFunctions)->UseRealTime();

// The sequential baseline: each function posts the next, as each completion
// starts the next action.
void BM_ChainedFunctions(benchmark::State& state) {
    auto pool = std::make_shared<qrx::executors::ThreadedExecutor>(kThreads, "");
    std::atomic<long> ran{0};
    long posted = 0;
    std::function<void(int)> step = [&](int left) {
        ran.fetch_add(1, std::memory_order_release);
        if (left > 1) pool->post([&step, left] { step(left - 1); });
    };
    for (auto _ : state) {
        pool->post([&step] { step(kBatch); });
        posted += kBatch;
        waitFor(ran, posted);
    }
    state.SetItemsProcessed(posted);
    pool->stop();
}
BENCHMARK(BM_ChainedFunctions)->UseRealTime();

// A write that supersedes the queued write, behind a head that never
// finishes and range(0) plain actions waiting.
void BM_SupersedingWrite(benchmark::State& state) {
    auto pool = std::make_shared<qrx::executors::ThreadedExecutor>(kThreads, "");
    auto entity = std::make_shared<BenchEntity>(pool);
    entity->plain(true);
    for (int64_t i = 0; i < state.range(0); ++i) entity->plain(false);
    entity->write();
    for (auto _ : state) entity->write();
    state.SetItemsProcessed(state.iterations());
    entity.reset();
    pool->stop();
}
// Fixed iterations: the surviving write collects every superseded caller.
BENCHMARK(BM_SupersedingWrite)->Arg(0)->Arg(1000)->Iterations(100000);

}  // namespace

BENCHMARK_MAIN();
