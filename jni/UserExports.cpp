// The natives of UserImpl: a user's names, attributes, reachability and subscription.
#include "jni/UserExports.h"

#include <memory>
#include <string>

#include "jni/ChatListenerWrapper.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/listenerLambdas.h"
#include "jni/nativeHandles.h"
#include "jni_loom/strings.h"

namespace chat {

namespace {

using qrx::LogLevel;

constexpr const char* kComponent = component::kUser;
constexpr char kLabel[] = "User";
// The success callback of both setters takes no argument and returns void, since there is no value
// to hand back.
constexpr char kStatusSignature[] = "()V";

// The user, or nothing after "<symbol> detected null user".
std::shared_ptr<qrx::IZMUser> userOf(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level) {
    // The accessor already logs a null object or a handle of 0, so those cases leave two lines:
    // the accessor's own and the one below, which names the native that asked.
    auto user = getUserPtrFromNativeHandle(env, thiz);
    // The level is the caller's choice: the getters, which have a fallback value to return, pass
    // Warning, and the natives that act on the user pass Error.
    if (!user) logDetectedNull(level, kComponent, symbol, "user");
    return user;
}

// A guarded getter: false for a disposed wrapper or one without a user.
template <typename Get>
jboolean flag(JNIEnv* env, jobject thiz, const char* method, const char* symbol, Get get) {
    // This has to come before the handle is followed, because nativeDispose deletes the context
    // that the handle leads to.
    if (checkDisposed(env, thiz, kLabel, method)) return JNI_FALSE;
    auto user = userOf(env, thiz, symbol, LogLevel::Warning);
    // The && stops at a null user, so get never dereferences one. A false therefore means either
    // that the user's flag is false or that there was no user to ask.
    return user && get(*user) ? JNI_TRUE : JNI_FALSE;
}

// A text of the user; null for a disposed wrapper (guarded getters name their method) or one without a user.
template <typename Get>
jstring text(JNIEnv* env, jobject thiz, const char* guardedMethod, const char* symbol, Get get) {
    // A null guardedMethod skips the disposed check, and the && also keeps that null name from
    // reaching checkDisposed. nativeGetAttributes takes this route and relies on the user lookup
    // alone.
    if (guardedMethod && checkDisposed(env, thiz, kLabel, guardedMethod)) return nullptr;
    auto user = userOf(env, thiz, symbol, LogLevel::Warning);
    // An empty text still gives a Java string, so Java can tell a user with an empty name from a
    // missing user, which gives null.
    return user ? jni_loom::JavaStringFromStdString(env, get(*user)) : nullptr;
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_UserImpl_getFriendlyName(JNIEnv* env, jobject thiz) {
    // The log gets two names: the short Java one for the disposed check, and __func__, the full
    // exported symbol, for the null-user line.
    return text(env, thiz, "getFriendlyName", __func__, [](const qrx::IZMUser& user) { return user.getFriendlyName(); });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_UserImpl_getIdentity(JNIEnv* env, jobject thiz) {
    return text(env, thiz, "getIdentity", __func__, [](const qrx::IZMUser& user) { return user.getIdentity(); });
}

JNIEXPORT jboolean JNICALL Java_com_zelkor_conversations_UserImpl_isOnline(JNIEnv* env, jobject thiz) {
    return flag(env, thiz, "isOnline", __func__, [](const qrx::IZMUser& user) { return user.isOnline(); });
}

JNIEXPORT jboolean JNICALL Java_com_zelkor_conversations_UserImpl_isNotifiable(JNIEnv* env, jobject thiz) {
    return flag(env, thiz, "isNotifiable", __func__, [](const qrx::IZMUser& user) { return user.isNotifiable(); });
}

JNIEXPORT jboolean JNICALL Java_com_zelkor_conversations_UserImpl_isSubscribed(JNIEnv* env, jobject thiz) {
    return flag(env, thiz, "isSubscribed", __func__, [](const qrx::IZMUser& user) { return user.isSubscribed(); });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_UserImpl_nativeGetAttributes(JNIEnv* env, jobject thiz) {
    return text(env, thiz, nullptr, __func__, [](const qrx::IZMUser& user) { return user.getAttributes(); });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_nativeSetFriendlyName(JNIEnv* env, jobject thiz,
                                                                                   jstring friendlyName,
                                                                                   jobject listener) {
    if (checkDisposed(env, thiz, kLabel, "setFriendlyName")) return;
    auto user = userOf(env, thiz, __func__, LogLevel::Error);
    // From here back to Java the error line is the sole trace, as the listener has not been
    // wrapped yet.
    if (!user) return;
    // The Java string is copied into a std::string before the call. The outcome comes through the
    // listener callback and not as a return value, so a normal return here says nothing about
    // success.
    user->setFriendlyName(jni_loom::JavaToStdString(env, friendlyName),
                          successErrorListenerLambda(ChatListenerWrapper(listener, kStatusSignature), kComponent,
                                                     "update userinfo friendly name"));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_nativeUpdateAttributes(JNIEnv* env, jobject thiz,
                                                                                    jstring attributes,
                                                                                    jobject listener) {
    auto user = userOf(env, thiz, __func__, LogLevel::Error);
    if (!user) return;
    // Replaces the attributes with the given text, passed on as it is without being parsed here;
    // the outcome again goes to the listener.
    user->setAttributes(jni_loom::JavaToStdString(env, attributes),
                        successErrorListenerLambda(ChatListenerWrapper(listener, kStatusSignature), kComponent,
                                                   "update userinfo attributes"));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_unsubscribe(JNIEnv* env, jobject thiz) {
    auto user = userOf(env, thiz, __func__, LogLevel::Error);
    // Takes no listener, so Java gets no word of the outcome, and without a user the call does
    // nothing beyond the log line.
    if (user) user->unsubscribe();
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_UserImpl_nativeDispose(JNIEnv* env, jobject thiz) {
    // Asks for the context and not for the user inside it, because the context is what the handle
    // stands for and what has to be deleted.
    deleteContext(getUserContextFromNativeHandle(env, thiz), kComponent, __func__);
}

}  // extern "C"
