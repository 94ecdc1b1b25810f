/*
 * Sets up what a test of the message natives works on: the natives are bound first, then the
 * client's conversation cache builds a wrapper for an inert channel, and the context behind that
 * wrapper is read back from its handle. Tests pass a recording listener to a native and afterwards
 * read the listener's Java fields through the helpers here.
 */
#pragma once

#include <jni.h>

#include <memory>
#include <string>

#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "messaging/data/ZMResult.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/coreStandIns.h"
#include "tests/jni/javaObjects.h"
#include "tests/jni/messageNatives.h"
#include "tests/support/jvm/JvmEnvironment.h"

// A real client context with one conversation wrapper, the natives of messages
// bound, and the reading of the recording listeners.
namespace chat::testing {

inline std::shared_ptr<qrx::IZMResult> resultOf(int32_t status, int32_t code = 0, const std::string& text = "") {
    return std::make_shared<qrx::ZMResult>(status, code, text);
}

class MessageFixture {
protected:
    MessageFixture() {
        bindConversationNatives(env_);
        bindMessagesNatives(env_);
        bindMessageNatives(env_);
        bindDispose<MemberContext>(env_, javaClass::kParticipantImpl);
        conversation_ = client_->conversationCache.getOrCreate(channel_, client_.get());
        channelContext_ = getChannelContextFromNativeHandle(env_, conversation_);
    }

    jobject listener(const char* className) { return newJavaObject(env_, className); }
    // JNI finds a field by name and exact declared type, so a String field such as calls needs its
    // own descriptor; the Object default would not match it.
    jobject field(jobject listener, const char* name, const char* type = "Ljava/lang/Object;") {
        jclass listenerClass = env_->GetObjectClass(listener);
        jobject value = env_->GetObjectField(listener, jni_loom::GetFieldID(env_, listenerClass, name, type));
        env_->DeleteLocalRef(listenerClass);
        return value;
    }
    std::string calls(jobject listener) { return describe(env_, field(listener, "calls", "Ljava/lang/String;")); }
    std::string lastValue(jobject listener) { return describe(env_, field(listener, "lastValue")); }
    // Asks the last received value for getCode by name, so the listener must have received an
    // error object before this is called.
    jint errorCode(jobject listener) {
        return jni_loom::GlobalRef(field(listener, "lastValue")).call<int>("getCode", "()I");
    }
    std::string errorMessage(jobject listener) {
        return jni_loom::GlobalRef(field(listener, "lastValue"))
            .call<std::string>("getMessage", "()Ljava/lang/String;");
    }

    JNIEnv* env_ = qrx::testing::JvmEnvironment::env();
    // Declared after env_, which it is built from, and before client_, so that client_ is
    // destroyed while the frame still stands.
    jni_loom::LocalFrame frame_{env_, 256};
    std::shared_ptr<ClientContext> client_ = std::make_shared<ClientContext>("", nullptr, nullptr);
    std::shared_ptr<InertChannel> channel_ = std::make_shared<InertChannel>();
    jobject conversation_ = nullptr;
    ChannelContext* channelContext_ = nullptr;
};

}  // namespace chat::testing
