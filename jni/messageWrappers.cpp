/*
 * Finds the Java wrappers of messages by going from a message to its channel, from there to the
 * conversation's wrapper in the client's cache, and on to the ChannelContext behind it, whose
 * message cache holds the wrapper. The list builder follows the same path for messages of several
 * conversations. A step that yields null ends the path for that message.
 */
#include "jni/messageWrappers.h"

#include <mutex>

#include "jni/accessors.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/lookups.h"
#include "jni_loom/newJavaObject.h"

namespace chat {

ChannelContext* channelContextOf(JNIEnv* env, ClientContext& client, const std::shared_ptr<qrx::IZMChannel>& channel,
                                 const char* logComponent) {
    jobject conversation = client.conversationCache.getOrCreate(channel, &client);
    if (!conversation) return nullptr;
    return getChannelContextFromNativeHandle(env, conversation, logComponent);
}

jobject javaMessageOf(JNIEnv* env, ClientContext& client, const std::shared_ptr<qrx::IZMessage>& message,
                      const char* logComponent) {
    if (!message) return nullptr;
    ChannelContext* context = channelContextOf(env, client, message->getChannel(), logComponent);
    return context ? context->messageCache.getOrCreate(message, &client) : nullptr;
}

jobject arrayListFromMessagesList(JNIEnv* env, ClientContext& client,
                                  const std::list<std::shared_ptr<qrx::IZMessage>>& messages,
                                  const char* logComponent) {
    jobject list = jni_loom::newJavaObject(env, "java/util/ArrayList", "()V");
    jmethodID add =
        jni_loom::GetMethodID(env, jni_loom::FindClass("java/util/ArrayList"), "add", "(Ljava/lang/Object;)Z");
    // An empty lastChannel cannot stand for "no lookup yet": a first message with a null channel
    // would equal it and skip the lookup.
    bool looked = false;
    std::shared_ptr<qrx::IZMChannel> lastChannel;
    ChannelContext* context = nullptr;
    for (const auto& message : messages) {
        if (!message) continue;
        auto channel = message->getChannel();
        // For messages of channels A, A, B, A the lookup runs three times. A failed lookup is kept
        // as well, so further messages of that channel are skipped without another try.
        if (!looked || channel != lastChannel) {
            context = channelContextOf(env, client, channel, logComponent);
            // The move empties channel, so it has to follow the lookup that uses it.
            lastChannel = std::move(channel);
            looked = true;
        }
        if (!context) continue;
        // The cache's own reference: no local reference per element.
        jobject wrapper = context->messageCache.getOrCreate(message, &client);
        if (!wrapper) continue;
        env->CallBooleanMethod(list, add, wrapper);
        JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to call ArrayList.add";
    }
    return list;
}

jobject javaClientOf(JNIEnv* env, ClientContext& client) {
    // The creation thread sets the reference and shutdown drops it, both under this lock.
    std::lock_guard<std::mutex> lock(client.shutdownMutex);
    // The caller gets its own local reference, which stays valid when shutdown drops the client's
    // reference after the lock is released.
    return client.javaClient ? env->NewLocalRef(client.javaClient.get()) : nullptr;
}

}  // namespace chat
