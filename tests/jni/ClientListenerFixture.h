#pragma once

#include <gmock/gmock.h>
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "jni/ClientContext.h"
#include "jni/ClientListener.h"
#include "jni/contexts.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/coreStandIns.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace chat::testing {

inline constexpr char kClientClass[] = "com/zelkor/conversations/ConversationsClientImpl";
inline constexpr char kRecordingClientListener[] = "qrx/testing/ClientEvents$Client";
inline constexpr char kRecordingConversationListener[] = "qrx/testing/ClientEvents$OfConversation";

// A ClientEvents.Record of a recording listener, as Java holds it.
class JavaRecord {
public:
    JavaRecord() = default;
    JavaRecord(JNIEnv* env, jobject listener) {
        jclass listenerClass = env->GetObjectClass(listener);
        jfieldID field = jni_loom::GetFieldID(env, listenerClass, "record", "Lqrx/testing/ClientEvents$Record;");
        record_.reset(env->GetObjectField(listener, field));
        env->DeleteLocalRef(listenerClass);
    }

    std::string calls() const { return record_.call<std::string>("calls", "()Ljava/lang/String;"); }

    // Until at least count calls arrived from other threads; false after a generous time.
    bool waitForCalls(int count) const {
        return record_.call<bool>("awaitCalls", "(IJ)Z", count, static_cast<jlong>(30000));
    }

    // Until at least that many calls read exactly so; false after a generous time.
    bool waitForCall(const std::string& call, int times = 1) const {
        jni_loom::LocalFrame frame;
        jstring text = jni_loom::JavaStringFromStdString(frame.env(), call);
        return record_.call<bool>("awaitCall", "(Ljava/lang/String;IJ)Z", text, times, static_cast<jlong>(30000));
    }

    // The first argument of each call of that name, in arrival order.
    std::vector<jni_loom::GlobalRef> firstArguments(const std::string& name) const {
        jni_loom::LocalFrame frame;
        jni_loom::GlobalRef list(callObject(frame.env(), record_.get(), "firstArguments",
                                            "(Ljava/lang/String;)Ljava/util/List;",
                                            jni_loom::JavaStringFromStdString(frame.env(), name)));
        std::vector<jni_loom::GlobalRef> arguments;
        const int size = list.call<int>("size", "()I");
        for (int i = 0; i < size; ++i) {
            arguments.emplace_back(callObject(frame.env(), list.get(), "get", "(I)Ljava/lang/Object;", i));
        }
        return arguments;
    }

    // The object the calls carried at that position, as a new local reference.
    jobject object(JNIEnv* env, int index) const {
        jclass recordClass = env->GetObjectClass(record_.get());
        jobject object = env->CallObjectMethod(
            record_.get(), jni_loom::GetMethodID(env, recordClass, "object", "(I)Ljava/lang/Object;"), index);
        env->DeleteLocalRef(recordClass);
        qrx::testing::expectNoException(env);
        return object;
    }

private:
    jni_loom::GlobalRef record_;
};

// One client as nativeCreate leaves it, without the creation thread's parts: the
// Java client and its context, the forwarder with a recording Java listener, and
// one joined conversation whose wrapper has a recording conversation listener.
class ClientListenerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bindDispose<ChannelContext>(env_, javaClass::kConversationImpl);
        bindDispose<UserContext>(env_, javaClass::kUserImpl);
        bindDispose<MemberContext>(env_, javaClass::kParticipantImpl);
        bindDispose<MessageContext>(env_, javaClass::kMessageImpl);
        makeClient(newJavaObject(env_, kRecordingClientListener));
    }

    void TearDown() override {
        context_.reset();
        listener_.reset();
    }

    // Replaces the client by one whose Java listener is the given one (or null).
    void makeClient(jobject javaListener) {
        context_.reset();
        javaClient_.reset(newWrapperObject(env_, kClientClass, 0));
        listener_ = std::make_shared<ClientListener>(env_, javaClient_.get(), javaListener);
        context_ = std::make_unique<ClientContext>("", nullptr, listener_);
        setHandle(jni_loom::jlongFromPointer(context_.get()));
        clientRecord_ = javaListener ? JavaRecord(env_, javaListener) : JavaRecord();
        jobject conversation = context_->conversationCache.getOrCreate(channel_, context_.get());
        jobject conversationListener = newJavaObject(env_, kRecordingConversationListener);
        jni_loom::GlobalRef(conversation)
            .call("addListener", "(Lcom/zelkor/conversations/ConversationListener;)V", conversationListener);
        conversationRecord_ = JavaRecord(env_, conversationListener);
    }

    void setHandle(jlong handle) {
        jclass clientClass = env_->GetObjectClass(javaClient_.get());
        env_->SetLongField(javaClient_.get(), jni_loom::GetFieldID(env_, clientClass, "nativeHandle", "J"), handle);
        env_->DeleteLocalRef(clientClass);
    }

    // The cached wrapper of a core object of this client.
    template <typename Entity>
    jobject wrapperOf(EntityCache<Entity>& cache, const std::shared_ptr<Entity>& entity) {
        return cache.getOrCreate(entity, context_.get());
    }

    JNIEnv* env_ = qrx::testing::JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 64};
    std::shared_ptr<qrx::IZMChannel> channel_ = std::make_shared<StatusChannel>(1);
    jni_loom::GlobalRef javaClient_;
    std::shared_ptr<ClientListener> listener_;
    std::unique_ptr<ClientContext> context_;
    JavaRecord clientRecord_;
    JavaRecord conversationRecord_;
};

}  // namespace chat::testing
