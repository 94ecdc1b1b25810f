// The natives of Users: a user fetched and subscribed, the subscribed users and the
// signed-in user.
#include "jni/UserListExports.h"

#include <memory>

#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/listBuilders.h"
#include "jni/nativeHandles.h"
#include "jni/userListenerLambda.h"
#include "jni_loom/strings.h"

namespace chat {

namespace {

using qrx::LogLevel;

constexpr const char* kComponent = component::kUsers;
constexpr char kLabel[] = "Users";
// The success callback receives one User object, unlike the status callbacks, which take no
// argument.
constexpr char kUserSignature[] = "(Lcom/zelkor/conversations/User;)V";

// The registry and the client its wrappers belong to.
struct UsersAndClient {
    // Doubles as the validity mark: it is set only together with client, so callers test this one
    // pointer before using either.
    std::shared_ptr<qrx::IZMUsers> users;
    // A plain pointer that owns nothing; it is meant for the length of one native call.
    ClientContext* client = nullptr;
};

// Both, or nothing after "<symbol> detected null users" or "... clientContext".
UsersAndClient readContext(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level) {
    // The registry comes back as a shared_ptr, so it stays alive through the call that uses it.
    auto users = getUsersPtrFromNativeHandle(env, thiz);
    if (!users) {
        logDetectedNull(level, kComponent, symbol, "users");
        return {};
    }
    // The accessor name passed here is text for the log line, so a handle without a context is
    // reported under that name, followed by this function's own line for the client.
    ClientContext* client = clientContextOfNativeHandle<UsersContext>(
        env, thiz, "getClientContextPtrFromNativeHandle", kComponent, " detected null usersContext");
    if (!client) {
        logDetectedNull(level, kComponent, symbol, "clientContext");
        return {};
    }
    // Reached only with both pointers set, which is what lets callers dereference client after
    // testing users.
    return {std::move(users), client};
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Users_nativeGetAndSubscribeUser(JNIEnv* env, jobject thiz,
                                                                                     jstring identity,
                                                                                     jobject listener) {
    auto context = readContext(env, thiz, __func__, LogLevel::Error);
    // Without a context the native ends here, before the listener is wrapped, and leaves just the
    // error lines.
    if (!context.users) return;
    ChatListenerWrapper wrapper(listener, kUserSignature);
    // The user arrives later through the lambda. It gets the client as well, because a core user
    // needs a client to be turned into a Java wrapper.
    context.users->getAndSubscribeUser(jni_loom::JavaToStdString(env, identity),
                                       userListenerLambda(wrapper, *context.client));
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Users_getSubscribedUsers(JNIEnv* env, jobject thiz) {
    // Comes before readContext, since a disposed wrapper's context has already been deleted.
    if (checkDisposed(env, thiz, kLabel, "getSubscribedUsers")) return nullptr;
    auto context = readContext(env, thiz, __func__, LogLevel::Warning);
    if (!context.users) return nullptr;
    // A null return means a disposed wrapper or a missing context; the list of subscribed users is
    // otherwise built afresh from the registry on each call.
    return arrayListFromUserList(env, context.users->getSubscribedUsers(), context.client);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Users_getMyUser(JNIEnv* env, jobject thiz) {
    if (checkDisposed(env, thiz, kLabel, "getMyUser")) return nullptr;
    auto context = readContext(env, thiz, __func__, LogLevel::Warning);
    if (!context.users) return nullptr;
    // Goes through the client's user cache, so a wrapper already cached for this user can be
    // returned instead of a second one.
    return context.client->userCache.getOrCreate(context.users->getMyUser(), context.client);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Users_nativeDispose(JNIEnv* env, jobject thiz) {
    // Deletes the wrapper's own context, found through its handle; the client it refers to is not
    // touched here.
    deleteContext(getUsersContextFromNativeHandle(env, thiz), kComponent, __func__);
}

}  // extern "C"
