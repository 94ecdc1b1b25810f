// The exports of ConversationsClientImpl besides its creation and the log level.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "foundation/future.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/clientCreation.h"
#include "jni/converters.h"
#include "jni/listenerLambdas.h"
#include "jni/nativeHandles.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"
#include "messaging/data/IZMChannels.h"
#include "messaging/data/IZMMediaSettings.h"
#include "messaging/data/IZMUsers.h"
#include "notification/Client.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

namespace chat {

namespace {

using qrx::LogLevel;
using OperationResult = qrx::ZOperationResult<void>;

// The label for checkDisposed, passed along with the method name as Java callers know it. An
// export such as nativeGetChannels therefore gives checkDisposed "getChannels" but gives logNull
// its own native name.
constexpr char kLabel[] = "ChatClient";
// Callers of logNull pass only what follows this prefix. With "nativeDispose" and "context" the
// line ends in "ConversationsClientImpl_nativeDispose detected null context". Nothing ties these
// texts to the export names, so renaming an export means changing its text by hand.
constexpr char kSymbolPrefix[] = "Java_com_zelkor_conversations_ConversationsClientImpl_";
// JNI looks classes up by binary name: slashes between packages and a dollar sign before a nested
// class.
constexpr char kMediaSettingsClass[] = "com/zelkor/conversations/ConversationsClientImpl$MediaSettings";
// Three strings, then two ints. JNI matches a constructor by this exact descriptor, so a change to
// the Java constructor must be repeated here and in the argument list of nativeGetMediaSettings.
constexpr char kMediaSettingsConstructor[] = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V";
// A continuation whose future carried an exception instead of a result.
constexpr jint kExceptionCode = -7;

qrx::ZLLogLine logLine(LogLevel level) { return qrx::ZLLogLine(qrx::logmodule::kSdk, component::kChatClient, level); }

// "<full exported symbol> detected null <piece>".
void logNull(LogLevel level, const char* method, const char* piece) {
    logLine(level) << kSymbolPrefix << method << " detected null " << piece;
}

// The client context of an export with a handle argument: the live context that
// the object's own nativeHandle names, and only when the argument names it too.
ClientContext* contextOfHandle(JNIEnv* env, jobject client, jlong handle) {
    // Zero stands for no client and is refused before the object is asked for its context.
    if (!client || handle == 0) return nullptr;
    ClientContext* context = getClientContextFromNativeHandle(env, client);
    // The context found through the object is turned into a jlong and compared. The argument
    // itself is never turned into a pointer or followed, so a handle left over from another client
    // just fails the comparison and gives nullptr.
    return context && jni_loom::jlongFromPointer(context) == handle ? context : nullptr;
}

// Turns a stored exception into text for a listener. An exception_ptr can only be inspected by
// rethrowing it, so the function throws to itself and sorts the result: what() for a
// std::exception, a fixed text for any other thrown type.
std::string exceptionText(const std::exception_ptr& error) {
    try {
        // rethrow_exception requires a non-null pointer, so an empty one skips the throw and gets
        // its own message.
        if (error) std::rethrow_exception(error);
        return qrx::kEmptyExceptionPtrMessage;
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Reports a code and text from whichever thread calls it. No JNIEnv is passed in because callers
// run on the executor or on a completing thread; the frame supplies it. Without a status listener
// it returns before opening a frame. The wrapper takes the message first and the code second, the
// reverse of the order here.
void callOnError(const ChatListenerWrapper& listener, jint code, const std::string& message) {
    if (!listener.statusListener()) return;
    jni_loom::LocalFrame frame;
    listener.callOnError(frame.env(), message, code);
}

// The overload for a refusal that already comes as a ZErrorInfo, which is handed over whole.
// Shutdowns and exceptions, which have no such object, go through the overload with code and
// message.
void callOnError(const ChatListenerWrapper& listener, const qrx::ZErrorInfo& error) {
    if (listener.statusListener()) listener.callOnError(error);
}

// Like the error overloads, does nothing without a status listener, so callers need no check of
// their own.
void callOnSuccess(const ChatListenerWrapper& listener) {
    if (!listener.statusListener()) return;
    jni_loom::LocalFrame frame;
    listener.callOnSuccess();
}

// Hands a transport or registration outcome to the client's executor, where `answer`
// runs with the live context (the future may complete on any thread, even inside
// a connector's lock). An exception reaches the listener as -7 with its text; a
// client shut down meanwhile as 101 "Shutdown in progress", on the completing thread.
template <typename Answer>
void answerOnExecutor(ClientContext* context, const qrx::future<OperationResult>& result,
                      const ChatListenerWrapper& listener, Answer answer) {
    // Only a weak reference goes into the continuation, so a pending future does not keep a
    // disposed client alive. weak_from_this needs a context that a shared_ptr owns; otherwise the
    // reference would be empty and every outcome would end as a shutdown.
    std::weak_ptr<ClientContext> weak = context->weak_from_this();
    result.handoff([weak, listener, answer](qrx::expected<OperationResult> outcome) {
        // The outcome moves into shared storage so that copies of run refer to one result instead
        // of each needing its own.
        auto shared = std::make_shared<qrx::expected<OperationResult>>(std::move(outcome));
        const auto run = [weak, listener, answer, shared] {
            // The client may shut down between the post and this moment, so liveness is tested
            // again here. The locked share then keeps the context alive until answer returns.
            auto context = weak.lock();
            if (!context || context->isShutDown()) {
                return callOnError(listener, ClientContext::kShutdownCode, ClientContext::kShutdownMessage);
            }
            // This comes after the shutdown test, so an exception that arrives for a client
            // already shut down is reported as 101, not as -7.
            if (!shared->hasValue()) {
                return callOnError(listener, kExceptionCode, exceptionText(shared->error()));
            }
            answer(*context, shared->value(), listener);
        };
        // First of the two liveness checks, made on the completing thread. It is needed to reach
        // the executor at all; no executor is treated the same as a shutdown.
        auto context = weak.lock();
        auto executor = context && !context->isShutDown() ? ClientContext::load(context->executor) : nullptr;
        // A false from post is taken to mean that run will not be called, so the listener is
        // answered here instead. When post accepts, this branch stays silent and run gives the
        // answer.
        if (!executor || !executor->post(run)) {
            callOnError(listener, ClientContext::kShutdownCode, ClientContext::kShutdownMessage);
        }
    });
}

// The channel that incoming payloads and registrations of this client use.
qrx::notification::ChannelType pushChannel(bool fcm) {
    return fcm ? qrx::notification::ChannelType::fcm : qrx::notification::ChannelType::gcm;
}

// Resolves handle to context to notification client and logs whichever step fails, so the exports
// that use it just return on null. The result is a share of its own, which keeps the notification
// client alive for the call even if the context lets go of its share meanwhile. The method
// argument is the export name for the log.
std::shared_ptr<qrx::notification::Client> notificationClientOf(JNIEnv* env, jobject client, jlong handle,
                                                                 const char* method) {
    ClientContext* context = contextOfHandle(env, client, handle);
    if (!context) {
        logNull(LogLevel::Error, method, "clientContext");
        return nullptr;
    }
    auto notifications = ClientContext::load(context->notificationClient);
    if (!notifications) logNull(LogLevel::Error, method, "notificationClient");
    return notifications;
}

// The live client context of a getter and its messaging client, each absence
// logged as a warning; both empty when either is missing.
std::pair<ClientContext*, std::shared_ptr<qrx::IZMClient>> messagingClientOf(JNIEnv* env, jobject client,
                                                                             const char* method) {
    // Getters receive no handle argument, so the nativeHandle of the Java object is the only
    // source and there is nothing to compare it with.
    ClientContext* context = getClientContextFromNativeHandle(env, client);
    if (!context) {
        logNull(LogLevel::Warning, method, "clientContext");
        return {};
    }
    auto messaging = ClientContext::load(context->messagingClient);
    if (!messaging) {
        logNull(LogLevel::Warning, method, "messagingClient");
        // The context is dropped from the pair as well, although it was found. Callers can thus
        // test the client alone: a non-null client implies a non-null context.
        return {};
    }
    return {context, std::move(messaging)};
}

// The context parameter is unnamed because answerOnExecutor passes one to every answer, while a
// registration needs only the outcome and the listener.
void answerRegistration(ClientContext&, const OperationResult& result, const ChatListenerWrapper& listener) {
    if (result.isSuccessful()) {
        callOnSuccess(listener);
    } else {
        callOnError(listener, result.errorInfo());
    }
}

// The second stage of a token update: the transport took the token, now the
// messaging client; or the transport's refusal.
void answerTokenUpdate(ClientContext& context, const OperationResult& result, const ChatListenerWrapper& listener,
                       const std::string& token) {
    // A refused token stops here and never reaches the messaging client, so the two do not end up
    // with different tokens because of a refusal.
    if (!result.isSuccessful()) {
        logLine(LogLevel::Error) << "Error validating token: " << qrx::toString(result.errorInfo());
        return callOnError(listener, result.errorInfo());
    }
    // nativeUpdateToken has already checked this client, but the transport's answer comes later
    // and the client may be gone by then. That case is reported as a shutdown.
    auto client = ClientContext::load(context.messagingClient);
    if (!client) return callOnError(listener, ClientContext::kShutdownCode, ClientContext::kShutdownMessage);
    logLine(LogLevel::Debug) << "Calling updateToken on messaging client";
    // updateToken is given something callable either way: this one ignores the result and is
    // replaced only when a status listener is there to hear it.
    qrx::ZMResultCallback callback = [](std::shared_ptr<qrx::IZMResult>) {};
    if (listener.statusListener()) callback = successErrorListenerLambda(listener, component::kChatClient, "update token");
    client->updateToken(token, std::move(callback));
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

// Needs only the context, not the messaging client, so it can answer while the creation thread has
// yet to supply that client. Null means disposed or without a context.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_getConnectionState(JNIEnv* env,
                                                                                                 jobject thiz) {
    if (checkDisposed(env, thiz, kLabel, "getConnectionState")) return nullptr;
    ClientContext* context = getClientContextFromNativeHandle(env, thiz);
    if (!context) {
        logNull(LogLevel::Warning, "getConnectionState", "clientContext");
        return nullptr;
    }
    return fromInt(env, enums::kConnectionState, context->connectionState.load());
}

// Each step that can fail returns null to Java: a disposed object, a missing context or messaging
// client, or a client without channels.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeGetChannels(JNIEnv* env,
                                                                                                jobject thiz) {
    constexpr char kMethod[] = "nativeGetChannels";
    if (checkDisposed(env, thiz, kLabel, "getChannels")) return nullptr;
    auto [context, client] = messagingClientOf(env, thiz, kMethod);
    if (!client) return nullptr;
    auto channels = client->getChannels();
    // logNull returns nothing, so the comma operator makes nullptr the value of the return
    // statement. Other exports use the same form.
    if (!channels) return logNull(LogLevel::Warning, kMethod, "channelsLocal"), nullptr;
    // The Java object comes from the context's cache, which also receives the context itself,
    // instead of being built here on each call.
    return context->conversationListCache.getOrCreate(channels, context);
}

// One name serves both checkDisposed and the log here, since the Java method itself is the native
// one.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_getMyIdentity(JNIEnv* env,
                                                                                            jobject thiz) {
    constexpr char kMethod[] = "getMyIdentity";
    if (checkDisposed(env, thiz, kLabel, kMethod)) return nullptr;
    auto [context, client] = messagingClientOf(env, thiz, kMethod);
    if (!client) return nullptr;
    return jni_loom::JavaStringFromStdString(env, client->getMyIdentity());
}

// Takes the same path as nativeGetChannels, with the users and their own cache in the context.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeGetUsers(JNIEnv* env,
                                                                                             jobject thiz) {
    constexpr char kMethod[] = "nativeGetUsers";
    if (checkDisposed(env, thiz, kLabel, "getUsers")) return nullptr;
    auto [context, client] = messagingClientOf(env, thiz, kMethod);
    if (!client) return nullptr;
    auto users = client->getUsers();
    if (!users) return logNull(LogLevel::Warning, kMethod, "usersLocal"), nullptr;
    return context->usersCache.getOrCreate(users, context);
}

// JNI_FALSE has three causes: disposed, no messaging client, or reachability really off. Only the
// second is logged as a null here, and the Java caller cannot tell them apart.
JNIEXPORT jboolean JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_isReachabilityEnabled(JNIEnv* env,
                                                                                                     jobject thiz) {
    constexpr char kMethod[] = "isReachabilityEnabled";
    if (checkDisposed(env, thiz, kLabel, kMethod)) return JNI_FALSE;
    auto client = getClientPtrFromNativeHandle(env, thiz);
    if (!client) return logNull(LogLevel::Warning, kMethod, "messagingClient"), JNI_FALSE;
    return client->isReachabilityEnabled() ? JNI_TRUE : JNI_FALSE;
}

// Works on the transport alone, so it does not ask for a messaging client. The handle must match
// the object's own, or the call ends with a log line.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_reconnect(JNIEnv* env, jobject thiz,
                                                                                     jlong handle) {
    constexpr char kMethod[] = "reconnect";
    if (checkDisposed(env, thiz, kLabel, kMethod)) return;
    ClientContext* context = contextOfHandle(env, thiz, handle);
    if (!context) return logNull(LogLevel::Error, kMethod, "clientContext");
    auto transport = ClientContext::load(context->plexwire);
    if (!transport) return logNull(LogLevel::Error, kMethod, "clientContext->plexwire");
    transport->reconnect();
}

// Updates the token in two stages: the transport first, then, from answerTokenUpdate on the
// executor, the messaging client. The call returns before either outcome is known; the listener
// hears of it later.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeUpdateToken(JNIEnv* env,
                                                                                             jobject thiz,
                                                                                             jstring token,
                                                                                             jlong handle,
                                                                                             jobject listener) {
    constexpr char kMethod[] = "nativeUpdateToken";
    ClientContext* context = contextOfHandle(env, thiz, handle);
    if (!context) return logNull(LogLevel::Error, kMethod, "clientContext");
    // Checked before the transport is touched, so that a token is not given to the transport when
    // the second stage has no client to take it.
    if (!ClientContext::load(context->messagingClient)) {
        return logNull(LogLevel::Error, kMethod, "clientContext->messagingClient");
    }
    // Copied out of Java now, because the jstring is a local reference that ends with this call
    // while the second stage runs later.
    std::string text = stringOrEmpty(env, token);
    ChatListenerWrapper wrapper(listener, "()V");
    auto transport = ClientContext::load(context->plexwire);
    if (!transport) return;
    logLine(LogLevel::Debug) << "Calling updateToken on plexwire";
    // answerOnExecutor calls an answer with three arguments only, so the lambda carries the token
    // as a fourth.
    answerOnExecutor(context, transport->updateToken(text), wrapper,
                     [text](ClientContext& live, const OperationResult& result, const ChatListenerWrapper& wrapper) {
                         answerTokenUpdate(live, result, wrapper, text);
                     });
}

// Stops the client but leaves Java's share of the context in place, so nativeDispose is still
// needed to release it. Transport and registration outcomes that arrive afterwards reach their
// listeners as 101.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeShutdown(JNIEnv* env, jobject thiz,
                                                                                          jlong handle) {
    ClientContext* context = contextOfHandle(env, thiz, handle);
    if (!context) return logNull(LogLevel::Error, "nativeShutdown", "clientContext");
    context->shutdown();
    logLine(LogLevel::Trace) << "Shutdown completed";
}

// Ends Java's ownership of the context. There is no handle argument; the object's own nativeHandle
// decides. A missing context and a share that cannot be taken end alike, in one error line.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeDispose(JNIEnv* env, jobject thiz) {
    ClientContext* context = getClientContextFromNativeHandle(env, thiz);
    // The share moves from Java's side into this local variable, which keeps the context alive
    // through the shutdown call below.
    auto share = context ? ClientContext::takeJavaShare(jni_loom::jlongFromPointer(context)) : nullptr;
    if (!share) return logNull(LogLevel::Error, "nativeDispose", "context");
    // Shutting down comes before letting go, because the context may outlive this call. Work that
    // still holds it then finds isShutDown true and stops.
    share->shutdown();
    // The creation thread or a completion still running may hold the last share.
    share.reset();
    logLine(LogLevel::Trace) << "Disposal completed";
}

// Sets the token for one push channel and commits it. The outcome goes to the registration
// listener kept in the context, not to a listener given with the call.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeRegisterToken(JNIEnv* env,
                                                                                               jobject thiz,
                                                                                               jlong handle,
                                                                                               jstring token,
                                                                                               jboolean fcm) {
    auto notifications = notificationClientOf(env, thiz, handle, "nativeRegisterToken");
    if (!notifications) return;
    ClientContext* context = contextOfHandle(env, thiz, handle);
    ChatListenerWrapper listener(context->registrationListener);
    // Remembered for nativeHandleNotification, which is not told the channel. It is stored before
    // the outcome is known, so a failed registration leaves the new value in place.
    context->useFcm.store(fcm == JNI_TRUE);
    // The id has to be set first, since commitChanges is what sends it on. A null token is set as
    // empty text.
    notifications->setNotificationId(pushChannel(fcm == JNI_TRUE), stringOrEmpty(env, token));
    answerOnExecutor(context, notifications->commitChanges(), listener, answerRegistration);
}

// Removes the registration of the given token on the given channel in one step, without a commit.
// It leaves useFcm alone, so later payloads still use the channel of the last nativeRegisterToken
// call.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeUnregisterToken(JNIEnv* env,
                                                                                                 jobject thiz,
                                                                                                 jlong handle,
                                                                                                 jstring token,
                                                                                                 jboolean fcm) {
    auto notifications = notificationClientOf(env, thiz, handle, "nativeUnregisterToken");
    if (!notifications) return;
    ClientContext* context = contextOfHandle(env, thiz, handle);
    ChatListenerWrapper listener(context->registrationListener);
    answerOnExecutor(context,
                     notifications->removeRegistrations(pushChannel(fcm == JNI_TRUE), stringOrEmpty(env, token)),
                     listener, answerRegistration);
}

// Passes a received payload on without a listener or a result. A null payload goes on as empty
// text.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeHandleNotification(JNIEnv* env,
                                                                                                    jobject thiz,
                                                                                                    jlong handle,
                                                                                                    jstring payload) {
    auto notifications = notificationClientOf(env, thiz, handle, "nativeHandleNotification");
    if (!notifications) return;
    ClientContext* context = contextOfHandle(env, thiz, handle);
    // The channel is the one last stored by nativeRegisterToken: after a call with fcm true
    // payloads go in as fcm, after one with false as gcm.
    notifications->handleNotification(pushChannel(context->useFcm.load()), stringOrEmpty(env, payload));
}

// Ends the process on purpose, to exercise crash handling. Kind 1 aborts right here, kind 2 leaves
// it to the messaging client, and another value, say 3, only logs a warning.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_simulateCrash(JNIEnv* env, jobject thiz,
                                                                                         jint kind) {
    constexpr char kMethod[] = "simulateCrash";
    if (checkDisposed(env, thiz, kLabel, kMethod)) return;
    switch (kind) {
        case 1:
            // abort does not return, so control cannot fall through into the next case.
            std::abort();
        case 2: {
            auto client = getClientPtrFromNativeHandle(env, thiz);
            if (!client) return logNull(LogLevel::Error, kMethod, "messagingClient");
            client->simulateCrash();
            return;
        }
        default:
            logLine(LogLevel::Warning) << "Cannot simulate crash. Unknown parameter: " << static_cast<int32_t>(kind);
    }
}

// Copies the current settings into a new Java object, so later changes on the native side do not
// show in an object already returned.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeGetMediaSettings(JNIEnv* env,
                                                                                                     jobject thiz) {
    constexpr char kMethod[] = "nativeGetMediaSettings";
    if (checkDisposed(env, thiz, kLabel, "getMediaSettings")) return nullptr;
    auto [context, client] = messagingClientOf(env, thiz, kMethod);
    if (!client) return nullptr;
    auto settings = client->getMediaSettings();
    if (!settings) return logNull(LogLevel::Warning, kMethod, "mediaSettings"), nullptr;
    // A URI that is not set becomes empty text, so the constructor gets a string argument for it
    // and not a missing one.
    const auto uriText = [](const qrx::optional<qrx::ZUri>& uri) { return uri ? uri->toString() : std::string(); };
    // The arguments follow the descriptor's order: media service, media set service, grant
    // product, then timeout and upload limit. The casts give the last two the jint type that "II"
    // calls for.
    return jni_loom::newJavaObject(env, kMediaSettingsClass, kMediaSettingsConstructor,
                                   jni_loom::JavaStringFromStdString(env, uriText(settings->getMediaServiceUri())),
                                   jni_loom::JavaStringFromStdString(env, uriText(settings->getMediaSetServiceUri())),
                                   jni_loom::JavaStringFromStdString(env, settings->getActiveGrantProductId()),
                                   static_cast<jint>(settings->getLoadingTimeoutMs()),
                                   static_cast<jint>(settings->getActiveUploadRequestsLimit()));
}

// Hands back the Java object behind the transport. This works only for a transport built around
// one; the three ways to fail are logged under different names.
JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeGetPlexwireWrapper(JNIEnv* env,
                                                                                                       jobject thiz) {
    constexpr char kMethod[] = "nativeGetPlexwireWrapper";
    if (checkDisposed(env, thiz, kLabel, kMethod)) return nullptr;
    ClientContext* context = getClientContextFromNativeHandle(env, thiz);
    if (!context) return logNull(LogLevel::Warning, kMethod, "clientContext"), nullptr;
    auto transport = ClientContext::load(context->plexwire);
    if (!transport) return logNull(LogLevel::Warning, kMethod, "plexwire"), nullptr;
    // The context holds the transport by a more general type. One that is not a
    // NativePlexwireAdapter gives null here, not an error.
    auto adapter = std::dynamic_pointer_cast<qrx::plexwire::NativePlexwireAdapter>(transport);
    if (!adapter) return logNull(LogLevel::Warning, kMethod, "nativePlexwireAdapter"), nullptr;
    return adapter->nativeRef();
}

}  // extern "C"
