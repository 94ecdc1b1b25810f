// The last 1,000 messages as Java sees them: nativeGetLastMessages(1000)
// called on a Java Messages object, through the real collection over the
// paging benchmark's assembly, to the listener's onSuccess(List), beside the
// core's own getLastMessages(1000) on the same data (`core`). Cold: a fresh
// collection whose every item is parsed, and the 1,000 Java wrappers built;
// warm: every message and wrapper cached. Per message, the JNI calls of the
// native code and the local references those returned, counted over one
// more page outside the timing.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "bench/bindingsVm.h"
#include "bench/countedJni.h"
#include "bench/pagedConversation.h"
#include "bench/sideBySide.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/messageNatives.h"

namespace {

using namespace std::chrono_literals;
using qrx::bench::Conversation;
using qrx::bench::kMessages;

constexpr jint kCount = static_cast<jint>(kMessages);
constexpr char kOfList[] = "qrx/testing/MessageListeners$OfList";

JNIEnv* gEnv = nullptr;

// The client's context, a conversation's Java wrapper with its context, and
// a listener whose last value is the page's list.
class JavaSide {
public:
    explicit JavaSide(const std::shared_ptr<qrx::IZMChannel>& channel)
        : context_(chat::getChannelContextFromNativeHandle(
              gEnv, client_->conversationCache.getOrCreate(channel, client_.get()), "Bench")) {
        jni_loom::LocalFrame frame(gEnv, 4);
        jclass listenerClass = gEnv->FindClass(kOfList);
        listener_.reset(gEnv->NewObject(listenerClass, jni_loom::GetMethodID(gEnv, listenerClass, "<init>", "()V")));
        lastValue_ = jni_loom::GetFieldID(gEnv, listenerClass, "lastValue", "Ljava/lang/Object;");
        size_ = jni_loom::GetMethodID(gEnv, gEnv->FindClass("java/util/List"), "size", "()I");
        getLast_ = jni_loom::GetMethodID(gEnv, jni_loom::FindClass(chat::javaClass::kMessages), "nativeGetLastMessages",
                                         "(ILcom/zelkor/conversations/CallbackListener;)V");
    }
    // Disposes the conversation's wrapper, and with its context every wrapper it holds.
    ~JavaSide() { client_->conversationCache.clear(); }
    JavaSide(const JavaSide&) = delete;
    JavaSide& operator=(const JavaSide&) = delete;

    // The collection's Java object, made once.
    jobject messagesOf(const std::shared_ptr<qrx::IZMessages>& messages) {
        return context_ && messages ? context_->messagesCache.getOrCreate(messages, client_.get()) : nullptr;
    }
    // Calls nativeGetLastMessages(1000) on the Java object and runs the
    // executor until the listener heard the list; its size, -1 for no answer.
    // Of the JNI calls made here, only the call into the export is counted.
    jint page(Conversation& conversation, jobject messages) {
        if (!messages) return -1;
        {
            qrx::bench::JniUncounted own;
            gEnv->SetObjectField(listener_.get(), lastValue_, nullptr);
        }
        gEnv->CallVoidMethod(messages, getLast_, kCount, listener_.get());
        for (int i = 0; i < 100; ++i) {
            if (conversation.executor->runPending() != 0) continue;
            if (const jint size = heardSize(); size >= 0) return size;
            conversation.executor->advance(10ms);
        }
        return -1;
    }
    // Disposes the wrappers of the conversation's messages and collections.
    void forget() {
        if (!context_) return;
        context_->messageCache.clear();
        context_->messagesCache.clear();
    }

private:
    jint heardSize() {
        qrx::bench::JniUncounted own;
        jni_loom::LocalFrame frame(gEnv, 2);
        jobject list = gEnv->GetObjectField(listener_.get(), lastValue_);
        return list ? gEnv->CallIntMethod(list, size_) : -1;
    }

    const std::shared_ptr<chat::ClientContext> client_ = std::make_shared<chat::ClientContext>("", nullptr, nullptr);
    chat::ChannelContext* const context_;
    jni_loom::GlobalRef listener_;
    jfieldID lastValue_ = nullptr;
    jmethodID size_ = nullptr;
    jmethodID getLast_ = nullptr;
};

void countPerMessage(benchmark::State& state, const qrx::bench::JniCounts& counts) {
    state.counters["jni_calls_per_message"] = static_cast<double>(counts.calls) / kMessages;
    state.counters["local_refs_per_message"] = static_cast<double>(counts.localRefs) / kMessages;
    state.counters["deleted_local_refs_per_message"] = static_cast<double>(counts.deletedLocalRefs) / kMessages;
}

void BM_LastThousandFromJava(benchmark::State& state) {
    const bool cold = state.range(0) == 0;
    Conversation conversation;
    // Cold pages run in a conversation of their own, whose wrappers go between the batches.
    auto coldChannel = std::make_shared<qrx::testing::FakeChannel>("CH2");
    JavaSide java(conversation.channel);
    JavaSide coldJava(coldChannel);
    auto warm = cold ? nullptr : qrx::bench::warmMessages(conversation);
    jobject warmObject = java.messagesOf(warm);
    if (!cold && java.page(conversation, warmObject) != kCount) {
        return state.SkipWithError("the warm collection did not page from Java");
    }
    qrx::bench::FreshCollections fresh(conversation, coldChannel);
    qrx::bench::FreshCollections freshForCore(conversation, coldChannel);
    const auto refill = [&] {
        coldJava.forget();
        fresh.refill(cold ? 1 : 0);
        freshForCore.refill(cold ? 1 : 0);
    };
    refill();
    std::size_t read = 0;
    qrx::bench::sideBySide(
        state, 1,
        [&] {
            jobject messages = cold ? coldJava.messagesOf(fresh.take()) : warmObject;
            read += static_cast<std::size_t>((cold ? coldJava : java).page(conversation, messages));
        },
        refill,
        qrx::bench::part("core", [&] {
            auto messages = cold ? freshForCore.take() : warm;
            if (messages) read += conversation.last(*messages, kMessages).size();
        }));
    if (read != 2 * static_cast<std::size_t>(kMessages) * static_cast<std::size_t>(state.iterations())) {
        return state.SkipWithError("a page held the wrong number of messages");
    }
    // One more page, counted.
    refill();
    qrx::bench::JniCounts counts;
    {
        jobject messages = cold ? coldJava.messagesOf(fresh.take()) : warmObject;
        qrx::bench::JniCountingWindow window;
        if ((cold ? coldJava : java).page(conversation, messages) != kCount) {
            return state.SkipWithError("the counted page did not arrive");
        }
        counts = window.counts();
    }
    countPerMessage(state, counts);
    coldJava.forget();
    java.forget();
    fresh.refill(0);
    freshForCore.refill(0);
    conversation.close(warm);
}
BENCHMARK(BM_LastThousandFromJava)->ArgName("warm")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    gEnv = qrx::bench::startBindingsVm();
    chat::testing::bindConversationNatives(gEnv);
    chat::testing::bindMessagesNatives(gEnv);
    chat::testing::bindMessageNatives(gEnv);
    if (!qrx::bench::installJniCounting(gEnv)) {
        std::fprintf(stderr, "cannot count JNI calls: the VM refused the function table\n");
        return 1;
    }
    {
        jni_loom::LocalFrame frame(gEnv, 16);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
