// The natives of ParticipantImpl: one participant's fields, its conversation and
// user, its attributes and its removal.
#include "jni/ParticipantExports.h"

#include <memory>
#include <string>

#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/listenerLambdas.h"
#include "jni/nativeHandles.h"
#include "jni/userListenerLambda.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"

namespace chat {

namespace {

using qrx::LogLevel;

constexpr const char* kComponent = component::kParticipant;
// The type name given to checkDisposed, here Member although the Java class is ParticipantImpl.
constexpr char kLabel[] = "Member";
// JNI descriptor of a callback with no arguments and no return value, for listeners that hear only
// whether an operation succeeded. A descriptor has to match the Java method exactly or the method
// lookup fails.
constexpr char kStatusSignature[] = "()V";
// Descriptor of a callback that receives one User, used when subscribing to the participant's
// user.
constexpr char kUserSignature[] = "(Lcom/zelkor/conversations/User;)V";

// The participant, or nothing after "<symbol> detected null member".
std::shared_ptr<qrx::IZMember> memberOf(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level) {
    // The returned shared_ptr keeps the participant alive until the calling native is done with
    // it, even if its other owners let go meanwhile. The symbol is passed in because __func__
    // evaluated here would log memberOf instead of the native that failed.
    auto member = getMemberPtrFromNativeHandle(env, thiz);
    if (!member) logDetectedNull(level, kComponent, symbol, "member");
    return member;
}

// The client the participant's wrappers belong to, or null after "<symbol> detected null clientContext".
ClientContext* clientOf(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level) {
    // The client is reached through the MemberContext behind the handle, not through the
    // participant itself. The message passed here covers a missing context, the check below a
    // missing client.
    ClientContext* client = clientContextOfNativeHandle<MemberContext>(
        env, thiz, "getClientContextPtrFromNativeHandle", kComponent, " detected null memberContext");
    if (!client) logDetectedNull(level, kComponent, symbol, "clientContext");
    return client;
}

// A text field of the participant; null when the wrapper is disposed (for a guarded
// getter, one with a method name) or holds no participant.
template <typename Get>
jstring text(JNIEnv* env, jobject thiz, const char* guardedMethod, const char* symbol, Get get) {
    // A null guardedMethod skips the disposed check altogether. The check comes first so that a
    // disposed wrapper returns before its handle is read.
    if (guardedMethod && checkDisposed(env, thiz, kLabel, guardedMethod)) return nullptr;
    auto member = memberOf(env, thiz, symbol, LogLevel::Warning);
    // The getter runs only on a participant that exists, so the lambdas passed in may take a
    // reference and need no null check of their own.
    return member ? jni_loom::JavaStringFromStdString(env, get(*member)) : nullptr;
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

// __func__ is evaluated as an argument here, outside the lambda, so the log carries the native's
// symbol; inside the lambda it would be operator().
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getSid(JNIEnv* env, jobject thiz) {
    return text(env, thiz, "getSid", __func__, [](const qrx::IZMember& member) { return member.getSid(); });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getIdentity(JNIEnv* env, jobject thiz) {
    return text(env, thiz, "getIdentity", __func__, [](const qrx::IZMember& member) { return member.getIdentity(); });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getDateCreated(JNIEnv* env, jobject thiz) {
    return text(env, thiz, "getDateCreated", __func__,
                [](const qrx::IZMember& member) { return member.getDateCreated(); });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getDateUpdated(JNIEnv* env, jobject thiz) {
    return text(env, thiz, "getDateUpdated", __func__,
                [](const qrx::IZMember& member) { return member.getDateUpdated(); });
}

// Returns the text from getType(), not a conversation; the conversation wrapper comes from
// nativeGetChannel. It does not go through text() because the type is optional and has to be
// tested before it is converted.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_getChannel(JNIEnv* env, jobject thiz) {
    if (checkDisposed(env, thiz, kLabel, "getChannel")) return nullptr;
    auto member = memberOf(env, thiz, __func__, LogLevel::Warning);
    if (!member) return nullptr;
    const auto type = member->getType();
    // A participant without a type gives null, not an empty string.
    return type ? jni_loom::JavaStringFromStdString(env, *type) : nullptr;
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetLastConsumedMessageIndex(JNIEnv* env,
                                                                                                        jobject thiz) {
    auto member = memberOf(env, thiz, __func__, LogLevel::Warning);
    if (!member) return nullptr;
    int64_t index = 0;
    // The return value tells whether an index exists, and the index itself comes back through the
    // reference. A stored index of 0 therefore becomes a Long holding 0, while a participant with
    // no index gives null.
    if (!member->getLastConsumedMessageIndex(index)) return nullptr;
    // The descriptor selects the Long(long) constructor, and the cast gives the argument the
    // matching JNI type.
    return jni_loom::newJavaObject(env, "java/lang/Long", "(J)V", static_cast<jlong>(index));
}

JNIEXPORT jstring JNICALL
Java_com_zelkor_conversations_ParticipantImpl_nativeGetLastConsumptionTimestamp(JNIEnv* env, jobject thiz) {
    // The null method name makes text() skip the disposed check, so the only null case handled
    // here is a handle without a participant.
    return text(env, thiz, nullptr, __func__,
                [](const qrx::IZMember& member) { return member.getLastConsumptionTimestamp(); });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetAttributes(JNIEnv* env,
                                                                                           jobject thiz) {
    return text(env, thiz, nullptr, __func__, [](const qrx::IZMember& member) { return member.getAttributes(); });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetChannel(JNIEnv* env, jobject thiz) {
    auto member = memberOf(env, thiz, __func__, LogLevel::Warning);
    if (!member) return nullptr;
    // Both the participant and the client are needed: one supplies the conversation, the other the
    // cache that holds its Java wrapper.
    ClientContext* client = clientOf(env, thiz, __func__, LogLevel::Warning);
    if (!client) return nullptr;
    // Going through the client's cache, as the Participants native does, keeps wrapper creation in
    // one place instead of building a second object here.
    return client->conversationCache.getOrCreate(member->getChannel(), client);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeUpdateAttributes(JNIEnv* env, jobject thiz,
                                                                                           jstring attributes,
                                                                                           jobject listener) {
    // Natives that start an operation log a missing participant at Error, the getters at Warning.
    // The return comes before the listener is wrapped.
    auto member = memberOf(env, thiz, __func__, LogLevel::Error);
    if (!member) return;
    ChatListenerWrapper wrapper(listener, kStatusSignature);
    member->setAttributes(jni_loom::JavaToStdString(env, attributes),
                          successErrorListenerLambda(wrapper, kComponent, "set member attributes"));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeGetAndSubscribeUser(JNIEnv* env,
                                                                                              jobject thiz,
                                                                                              jobject listener) {
    // The client is dereferenced for the user callback below, so both null checks have to stay
    // ahead of that call.
    auto member = memberOf(env, thiz, __func__, LogLevel::Error);
    if (!member) return;
    ClientContext* client = clientOf(env, thiz, __func__, LogLevel::Error);
    if (!client) return;
    member->getAndSubscribeUser(userListenerLambda(ChatListenerWrapper(listener, kUserSignature), *client));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeRemove(JNIEnv* env, jobject thiz,
                                                                                 jobject listener) {
    // Removes the participant through its own object, so no Participants collection is needed.
    auto member = memberOf(env, thiz, __func__, LogLevel::Error);
    if (!member) return;
    member->remove(successErrorListenerLambda(ChatListenerWrapper(listener, kStatusSignature), kComponent,
                                              "member remove"));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ParticipantImpl_nativeDispose(JNIEnv* env, jobject thiz) {
    // Works on the MemberContext itself rather than through memberOf, since the context is what
    // gets deleted, not the participant it refers to.
    deleteContext(getMemberContextFromNativeHandle(env, thiz), kComponent, __func__);
}

}  // extern "C"
