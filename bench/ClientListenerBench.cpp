// The listener forwarder under load: 10k events handed to the 16 workers of a
// client's executor, as the messaging client posts them, against the same 10k
// on one thread, into a counting Java listener. Each event opens and pops its
// own local frame. Two kinds: a message update (client context, two cache hits,
// the conversation's forwarder, an enumeration constant) and a new-message push
// (two new Java strings to the client listener); beside them the same posts of
// nothing, the executor's own share of the workers' figure.

#include <benchmark/benchmark.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include "bench/bindingsVm.h"
#include "jni/ClientContext.h"
#include "jni/ClientListener.h"
#include "jni/JniOnLoad.h"
#include "jni/contexts.h"
#include "jni/nativeHandles.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"
#include "jni_loom/lookups.h"
#include "tests/jni/coreStandIns.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEvents = 10000;
constexpr char kCounting[] = "qrx/testing/ClientEvents$Counting";

chat::ClientListener* gListener = nullptr;
chat::ClientContext* gContext = nullptr;
std::shared_ptr<qrx::IZMessage> gMessage;
// The Java listeners' shared counter.
jni_loom::GlobalRef gCounter;
long gSent = 0;

template <typename Context>
void JNICALL disposeContext(JNIEnv* env, jobject self) {
    delete chat::contextFromNativeHandle<Context>(env, self, "dispose", "Bench");
}

// Kind 2 is no event at all: what the executor's hand-offs cost by themselves.
void fire(int kind, int index) {
    if (kind == 2) {
        benchmark::DoNotOptimize(index);
    } else if (kind == 0) {
        gListener->onMessageUpdated(gMessage, 0);
    } else {
        gListener->onNewMessageNotification("CH1", "IM1", index);
    }
}

double onWorkers(int kind) {
    std::promise<void> done;
    std::atomic<int> left{kEvents};
    const auto start = Clock::now();
    for (int i = 0; i < kEvents; ++i) {
        gContext->executor->post([&, kind, i] {
            fire(kind, i);
            if (left.fetch_sub(1) == 1) done.set_value();
        });
    }
    done.get_future().wait();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double onOneThread(int kind) {
    const auto start = Clock::now();
    for (int i = 0; i < kEvents; ++i) fire(kind, i);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Batches on 16 workers and on one thread alternate, so both see the machine alike.
void BM_TenThousandEvents(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    double workers = 0;
    double single = 0;
    bool workersFirst = true;
    for (auto _ : state) {
        double seconds = 0;
        if (workersFirst) seconds = onWorkers(kind);
        single += onOneThread(kind);
        if (!workersFirst) seconds = onWorkers(kind);
        workersFirst = !workersFirst;
        workers += seconds;
        if (kind != 2) gSent += 2 * kEvents;
        state.SetIterationTime(seconds);
    }
    const double events = static_cast<double>(state.iterations()) * kEvents;
    state.counters["workers16_ns"] = workers / events * 1e9;
    state.counters["one_thread_ns"] = single / events * 1e9;
    state.counters["x_one_thread"] = workers / single;
    state.counters["java_counted_ok"] = gCounter.call<int>("intValue", "()I") == static_cast<int>(gSent) ? 1 : 0;
}
BENCHMARK(BM_TenThousandEvents)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// A new object by a constructor of no argument or of one handle.
template <typename... Args>
jobject newObject(JNIEnv* env, const char* className, const char* signature, Args... args) {
    jclass objectClass = env->FindClass(className);
    jobject object = env->NewObject(objectClass, jni_loom::GetMethodID(env, objectClass, "<init>", signature), args...);
    env->DeleteLocalRef(objectClass);
    return object;
}

}  // namespace

int main(int argc, char** argv) {
    JNIEnv* env = qrx::bench::startBindingsVm();
    if (!qrx::bench::bindDispose(env, chat::javaClass::kConversationImpl, &disposeContext<chat::ChannelContext>) ||
        !qrx::bench::bindDispose(env, chat::javaClass::kMessageImpl, &disposeContext<chat::MessageContext>)) {
        std::fprintf(stderr, "cannot register the stand-ins' nativeDispose\n");
        return 1;
    }
    {
        jni_loom::LocalFrame frame(env, 16);
        jobject counting = newObject(env, kCounting, "()V");
        jobject client = newObject(env, "com/zelkor/conversations/ConversationsClientImpl", "(J)V", jlong{0});
        auto listener = std::make_shared<chat::ClientListener>(env, client, counting);
        auto context = std::make_unique<chat::ClientContext>("", nullptr, listener);
        jclass clientClass = env->GetObjectClass(client);
        env->SetLongField(client, jni_loom::GetFieldID(env, clientClass, "nativeHandle", "J"),
                          jni_loom::jlongFromPointer(context.get()));
        auto channel = std::make_shared<chat::testing::InertChannel>();
        gMessage = std::make_shared<chat::testing::ConversationMessage>(channel);
        // The same counter hears the conversation's forwarder.
        jni_loom::GlobalRef(context->conversationCache.getOrCreate(channel, context.get()))
            .call("addListener", "(Lcom/zelkor/conversations/ConversationListener;)V", counting);
        jclass countingClass = env->GetObjectClass(counting);
        gCounter.reset(env->GetObjectField(
            counting, jni_loom::GetFieldID(env, countingClass, "count", "Ljava/util/concurrent/atomic/AtomicLong;")));
        gListener = listener.get();
        gContext = context.get();

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        gMessage.reset();
        context.reset();
    }
    return 0;
}
