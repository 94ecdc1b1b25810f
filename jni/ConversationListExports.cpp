// The natives of Conversations: the user's conversations, creating and fetching
// one, and participants by identity across the cached conversations.
#include "jni/ConversationListExports.h"

#include <memory>
#include <string>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/ZMChannelOptions.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/listBuilders.h"
#include "jni/nativeHandles.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMChannels.h"

namespace chat {

namespace {

using qrx::LogLevel;

constexpr const char* kComponent = component::kConversations;
// The JNI descriptor of the listener's success method: one Conversation in, void out. It is a
// plain string, so a change to the Java listener or its package is not caught by the compiler and
// must be repeated here.
constexpr char kConversationSignature[] = "(Lcom/zelkor/conversations/Conversation;)V";
// Used when the lookup itself succeeded but gave no channel or a public one; a failed lookup
// passes on its own result instead.
constexpr jint kNotFoundCode = -8;
constexpr char kNotFoundMessage[] = "Conversation not found";
constexpr int32_t kPublicType = 0;

qrx::ZLLogLine logLine(LogLevel level) { return qrx::ZLLogLine(qrx::logmodule::kSdk, kComponent, level); }

// What an export works with: the list and the client its wrappers belong to.
struct ListAndClient {
    // Empty exactly when readContext failed, so testing this one field is enough for the callers.
    std::shared_ptr<qrx::IZMChannels> channels;
    // Not owned. It serves directly within a native call, but a completion that runs later must go
    // through whileClientLives.
    ClientContext* clientContext = nullptr;
};

// Both, or nothing after "<symbol> detected null <piece>" at the given level.
ListAndClient readContext(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level) {
    ChannelsContext* context = getChannelsContextFromNativeHandle(env, thiz);
    // The order matters: context is tested before its fields are read, and the first gap names the
    // log entry. A context lacking both entity and clientContext is logged as "channels".
    const char* missing = !context                  ? "channelsContext"
                          : !context->entity        ? "channels"
                          : !context->clientContext ? "clientContext"
                                                    : nullptr;
    if (missing) {
        logDetectedNull(level, kComponent, symbol, missing);
        return {};
    }
    // Copies the shared pointer, so the list stays alive for the rest of the native call
    // independently of the context.
    return {context->entity, context->clientContext};
}

// A completion's hold on the client: it runs its Java call only while the client
// lives and has not begun to shut down; its wrappers are disposed by then.
template <typename Answer>
auto whileClientLives(ClientContext* clientContext, Answer answer) {
    // Holding the client weakly keeps a pending request from prolonging its life. This relies on
    // the client being owned by a shared_ptr; otherwise the weak pointer is empty and the answer
    // never runs.
    return [client = clientContext->weak_from_this(), answer = std::move(answer)](
               std::shared_ptr<qrx::IZMResult> result, std::shared_ptr<qrx::IZMChannel> channel) {
        // The locked pointer keeps the client alive until the answer returns, even if its last
        // other owner lets go meanwhile.
        auto context = client.lock();
        // The listener gets neither success nor error in this case.
        if (!context || context->isShutDown()) return;
        // A JNIEnv belongs to one thread and the completion may run on another, so the env comes
        // from this frame and not from the native that started the request.
        jni_loom::LocalFrame frame;
        answer(frame.env(), *context, result, channel);
    };
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Conversations_nativeGetMembersByIdentity(JNIEnv* env,
                                                                                                jobject thiz,
                                                                                                jstring identity) {
    auto list = readContext(env, thiz, __func__, LogLevel::Warning);
    if (!list.channels) return nullptr;
    auto members = list.channels->getMembersByIdentity(jni_loom::JavaToStdString(env, identity));
    return arrayListFromMemberList(env, members, list.clientContext);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Conversations_nativeGetMyConversations(JNIEnv* env,
                                                                                              jobject thiz) {
    auto list = readContext(env, thiz, __func__, LogLevel::Warning);
    if (!list.channels) return nullptr;
    auto channels = list.channels->getUserChannels();
    // Edits a local copy of the list, leaving the core's own untouched. Null entries are kept:
    // types 0, 1 and a null channel leave 1 and the null.
    channels.remove_if([](const std::shared_ptr<qrx::IZMChannel>& channel) {
        return channel && channel->getType() == kPublicType;
    });
    return arrayListFromChannelList(env, channels, list.clientContext);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Conversations_nativeCreateConversation(
    JNIEnv* env, jobject thiz, jstring friendlyName, jstring uniqueName, jstring attributes, jobject listener) {
    // Without a context the listener is not called; the Error log entry is the only trace.
    auto list = readContext(env, thiz, __func__, LogLevel::Error);
    if (!list.channels) return;
    // The listener argument is a local reference that ends with this native, so the completion
    // captures the wrapper instead.
    ChatListenerWrapper wrapper(listener, kConversationSignature);
    auto options = std::make_shared<qrx::ZMChannelOptions>();
    options->friendlyName = jni_loom::JavaToStdString(env, friendlyName);
    options->uniqueName = jni_loom::JavaToStdString(env, uniqueName);
    options->attributes = jni_loom::JavaToStdString(env, attributes);
    list.channels->createConversation(
        std::move(options),
        whileClientLives(list.clientContext, [wrapper](JNIEnv* jni, ClientContext& client,
                                                       const std::shared_ptr<qrx::IZMResult>& result,
                                                       const std::shared_ptr<qrx::IZMChannel>& channel) {
            logLine(LogLevel::Debug) << "Create conversation command processed";
            if (result && result->isSuccessful()) {
                // Goes through the cache so that a later fetch of the same core object yields this
                // same Java object. The reference belongs to the cache and must not be deleted
                // here.
                wrapper.callOnSuccess(client.conversationCache.getOrCreate(channel, &client));
            } else {
                // Also taken when result is null, so callOnError can receive a null result.
                wrapper.callOnError(jni, result);
            }
        }));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Conversations_nativeGetConversation(JNIEnv* env, jobject thiz,
                                                                                        jstring sidOrUniqueName,
                                                                                        jobject listener) {
    auto list = readContext(env, thiz, __func__, LogLevel::Error);
    if (!list.channels) return;
    ChatListenerWrapper wrapper(listener, kConversationSignature);
    list.channels->getChannel(
        jni_loom::JavaToStdString(env, sidOrUniqueName),
        whileClientLives(list.clientContext, [wrapper](JNIEnv* jni, ClientContext& client,
                                                       const std::shared_ptr<qrx::IZMResult>& result,
                                                       const std::shared_ptr<qrx::IZMChannel>& channel) {
            if (!result || !result->isSuccessful()) return wrapper.callOnError(jni, result);
            // Public conversations are not the user's to open.
            if (channel && channel->getType() != kPublicType) {
                return wrapper.callOnSuccess(client.conversationCache.getOrCreate(channel, &client));
            }
            wrapper.callOnError(jni, kNotFoundMessage, kNotFoundCode);
        }));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Conversations_nativeDispose(JNIEnv* env, jobject thiz) {
    // Skips readContext because freeing needs only the context itself, so one whose entity or
    // clientContext is null can still be deleted.
    deleteContext(getChannelsContextFromNativeHandle(env, thiz), kComponent, __func__);
}

}  // extern "C"
