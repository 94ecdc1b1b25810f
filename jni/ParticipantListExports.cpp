// The natives of Participants: a conversation's participants looked up and
// listed, added in three forms and removed.
#include "jni/ParticipantListExports.h"

#include <memory>
#include <string>
#include <utility>

#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/listBuilders.h"
#include "jni/listenerLambdas.h"
#include "jni/nativeHandles.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "messaging/data/ZMemberOptions.h"

namespace chat {

namespace {

using qrx::LogLevel;

constexpr const char* kComponent = component::kParticipants;
constexpr char kLabel[] = "Members";
constexpr char kStatusSignature[] = "()V";
// Type set for participants added by identity, whether that identity is given as text or taken
// from an existing participant.
constexpr int32_t kChatType = 1;
// Type set for participants added by address and proxy address, which carry no identity in their
// options.
constexpr int32_t kNonChatType = 2;
// Reported by nativeRemoveByIdentity when the lookup finds nobody; it goes in as the second
// argument of ZErrorInfo, after a 0.
constexpr jint kNotFoundCode = -6;
constexpr char kNotFoundMessage[] = "Member not found by identity.";

// The collection, or nothing after "<symbol> detected null members".
std::shared_ptr<qrx::IZMMembers> membersOf(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level) {
    // The shared_ptr returned keeps the collection alive for the rest of the native, and the level
    // is left to the caller: Warning for look-ups, Error for changes.
    auto members = getMembersPtrFromNativeHandle(env, thiz);
    if (!members) logDetectedNull(level, kComponent, symbol, "members");
    return members;
}

// The client that owns the wrapper caches, reached through the MembersContext behind the handle,
// or null after a log line naming the calling native. Callers must test the result before using a
// cache.
ClientContext* clientOf(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level) {
    ClientContext* client = clientContextOfNativeHandle<MembersContext>(
        env, thiz, "getClientContextPtrFromNativeHandle", kComponent, " detected null membersContext");
    if (!client) logDetectedNull(level, kComponent, symbol, "clientContext");
    return client;
}

// The participant behind a ParticipantImpl argument, or nothing after "<symbol> detected null member".
std::shared_ptr<qrx::IZMember> participantArgument(JNIEnv* env, jobject participant, const char* symbol) {
    // The handle read here belongs to the participant argument, not to the Participants object the
    // native was called on, so a valid collection says nothing about this one.
    auto member = getMemberPtrFromNativeHandle(env, participant, kComponent);
    if (!member) logDetectedNull(LogLevel::Error, kComponent, symbol, "member");
    return member;
}

// A guarded look-up of one participant, as its cached ParticipantImpl.
template <typename Find>
jobject participantWrapper(JNIEnv* env, jobject thiz, const char* method, const char* symbol, Find find) {
    // The disposed check precedes every handle read, and the search runs last, once both the
    // collection and the client are known to exist.
    if (checkDisposed(env, thiz, kLabel, method)) return nullptr;
    auto members = membersOf(env, thiz, symbol, LogLevel::Warning);
    if (!members) return nullptr;
    ClientContext* client = clientOf(env, thiz, symbol, LogLevel::Warning);
    if (!client) return nullptr;
    // What find returns goes to the cache without a test here, so the result for an unknown
    // participant is decided by getOrCreate. The client is passed along as the owner context for
    // the wrapper.
    return client->participantCache.getOrCreate(find(*members), client);
}

// Adds the participant the options describe; the listener hears the outcome only
// (the added participant arrives through the collection's events).
void add(const std::shared_ptr<qrx::IZMMembers>& members, const qrx::ZMemberOptions& options, jobject listener,
         const char* operation) {
    // The init-capture wraps the listener while the native is still running. That matters because
    // a JNI argument is a local reference, valid only until the native returns, whereas the
    // callback may run later. The adapter lambda exists because this callback takes two arguments
    // and the status listener only the result.
    members->add(options, [report = successErrorListenerLambda(ChatListenerWrapper(listener, kStatusSignature),
                                                               kComponent, operation)](
                              std::shared_ptr<qrx::IZMResult> result, std::shared_ptr<qrx::IZMember>) {
        report(std::move(result));
    });
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetMember(JNIEnv* env, jobject thiz,
                                                                                    jstring identity) {
    // Capturing by reference is fine because participantWrapper calls the lambda before it
    // returns. The identity is converted only if the null checks pass.
    return participantWrapper(env, thiz, "getMember", __func__, [&](const qrx::IZMMembers& members) {
        return members.getMember(jni_loom::JavaToStdString(env, identity));
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetMemberBySid(JNIEnv* env, jobject thiz,
                                                                                         jstring sid) {
    // Same path as the identity look-up, differing only in the key, so both end in the same
    // participant cache.
    return participantWrapper(env, thiz, "getMemberBySid", __func__, [&](const qrx::IZMMembers& members) {
        return members.getMemberBySid(jni_loom::JavaToStdString(env, sid));
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetChannel(JNIEnv* env, jobject thiz) {
    if (checkDisposed(env, thiz, kLabel, "getChannel")) return nullptr;
    auto members = membersOf(env, thiz, __func__, LogLevel::Warning);
    if (!members) return nullptr;
    ClientContext* client = clientOf(env, thiz, __func__, LogLevel::Warning);
    if (!client) return nullptr;
    // Uses the client's conversationCache, the same one ParticipantImpl uses for its conversation.
    return client->conversationCache.getOrCreate(members->getChannel(), client);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Participants_nativeGetMembersList(JNIEnv* env, jobject thiz) {
    if (checkDisposed(env, thiz, kLabel, "getMembersList")) return nullptr;
    auto members = membersOf(env, thiz, __func__, LogLevel::Warning);
    if (!members) return nullptr;
    ClientContext* client = clientOf(env, thiz, __func__, LogLevel::Warning);
    if (!client) return nullptr;
    // The list builder gets the client as well as the participants. Without the client check above
    // it could be handed a null one.
    return arrayListFromMemberList(env, members->getMembersList(), client);
}

// Only the identity is taken from the given participant; its attributes and type are not copied.
// Passing a participant with identity "ann" and some attributes gives options with type 1 and
// identity "ann", and no attributes set.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeAdd(JNIEnv* env, jobject thiz,
                                                                           jobject participant, jobject listener) {
    auto members = membersOf(env, thiz, __func__, LogLevel::Error);
    if (!members) return;
    auto member = participantArgument(env, participant, __func__);
    if (!member) return;
    qrx::ZMemberOptions options;
    options.setType(kChatType);
    options.setIdentity(member->getIdentity());
    add(members, options, listener, "member add");
}

// Unlike nativeAdd, this form needs no existing participant object and also sets attributes.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeAddByIdentity(JNIEnv* env, jobject thiz,
                                                                                     jstring identity,
                                                                                     jstring attributes,
                                                                                     jobject listener) {
    auto members = membersOf(env, thiz, __func__, LogLevel::Error);
    if (!members) return;
    qrx::ZMemberOptions options;
    options.setType(kChatType);
    options.setIdentity(jni_loom::JavaToStdString(env, identity));
    options.setAttributes(jni_loom::JavaToStdString(env, attributes));
    add(members, options, listener, "member addByIdentity");
}

// Here the address pair takes the place of the identity. For address "a" and proxy "p" the options
// hold type 2, "a", "p" and the attributes, and setIdentity is not called.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeAddByAddress(JNIEnv* env, jobject thiz,
                                                                                    jstring address,
                                                                                    jstring proxyAddress,
                                                                                    jstring attributes,
                                                                                    jobject listener) {
    auto members = membersOf(env, thiz, __func__, LogLevel::Error);
    if (!members) return;
    qrx::ZMemberOptions options;
    options.setType(kNonChatType);
    options.setAddress(jni_loom::JavaToStdString(env, address));
    options.setProxyAddress(jni_loom::JavaToStdString(env, proxyAddress));
    options.setAttributes(jni_loom::JavaToStdString(env, attributes));
    // The last argument names the variant, so the three ways of adding stay distinguishable
    // although they share one helper.
    add(members, options, listener, "member addByAddress");
}

// Both the collection and the participant must resolve before anything is wrapped or removed;
// either one missing ends the call after an Error log.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeRemove(JNIEnv* env, jobject thiz,
                                                                              jobject participant, jobject listener) {
    auto members = membersOf(env, thiz, __func__, LogLevel::Error);
    if (!members) return;
    auto member = participantArgument(env, participant, __func__);
    if (!member) return;
    // The local pointer is not used again, so it can be moved into the call.
    members->remove(std::move(member), successErrorListenerLambda(ChatListenerWrapper(listener, kStatusSignature),
                                                                  kComponent, "member remove"));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeRemoveByIdentity(JNIEnv* env, jobject thiz,
                                                                                        jstring identity,
                                                                                        jobject listener) {
    auto members = membersOf(env, thiz, __func__, LogLevel::Error);
    if (!members) return;
    // Built before the look-up because both outcomes need it: the not-found branch calls it
    // directly, and the removal hands it to the status lambda.
    ChatListenerWrapper wrapper(listener, kStatusSignature);
    auto member = members->getMember(jni_loom::JavaToStdString(env, identity));
    // An unknown identity is settled locally. If "ann" is not found, a Warning is logged, the
    // listener gets an error with 0, -6 and the not-found message, and remove is never called.
    // Without this branch a null participant would be passed to remove.
    if (!member) {
        logDetectedNull(LogLevel::Warning, kComponent, __func__, "member");
        return wrapper.callOnError(qrx::ZErrorInfo(0, kNotFoundCode, kNotFoundMessage));
    }
    members->remove(std::move(member), successErrorListenerLambda(wrapper, kComponent, "member removeByIdentity"));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Participants_nativeDispose(JNIEnv* env, jobject thiz) {
    // Deletes the MembersContext that the other natives reach through this handle, so no native
    // that needs the collection should follow it.
    deleteContext(getMembersContextFromNativeHandle(env, thiz), kComponent, __func__);
}

}  // extern "C"
