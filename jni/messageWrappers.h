#pragma once

#include <jni.h>

#include <list>
#include <memory>
#include <utility>

#include "jni/ClientContext.h"
#include "jni/contexts.h"
#include "jni_loom/LocalFrame.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMessage.h"

// Messages as Java objects: each from the message cache of its conversation's
// context, found through the conversation's wrapper in the client's cache.
namespace chat {

// The context of the conversation's wrapper; null when the conversation is gone
// or has no wrapper (the cache logs a null conversation).
ChannelContext* channelContextOf(JNIEnv* env, ClientContext& client, const std::shared_ptr<qrx::IZMChannel>& channel,
                                 const char* logComponent);

// The message's wrapper (the cache's reference) from its own conversation's
// context; null when that context cannot be found.
jobject javaMessageOf(JNIEnv* env, ClientContext& client, const std::shared_ptr<qrx::IZMessage>& message,
                      const char* logComponent);

// A new ArrayList of the messages' wrappers in list order. A message whose
// conversation context cannot be found is left out: the list holds no null.
// Consecutive messages of one conversation share one context lookup.
jobject arrayListFromMessagesList(JNIEnv* env, ClientContext& client,
                                  const std::list<std::shared_ptr<qrx::IZMessage>>& messages, const char* logComponent);

// The client's Java object (a local reference), null before it is set or after shutdown.
jobject javaClientOf(JNIEnv* env, ClientContext& client);

// A completion's hold on the client: the answer runs, in a local frame, with the
// client context only while that lives and has not begun to shut down (its
// wrappers are disposed by then); otherwise the Java call is dropped.
template <typename Answer>
auto whileClientLives(ClientContext& clientContext, Answer answer) {
    return [client = clientContext.weak_from_this(), answer = std::move(answer)](auto&&... values) {
        auto context = client.lock();
        if (!context || context->isShutDown()) return;
        jni_loom::LocalFrame frame;
        answer(frame.env(), *context, std::forward<decltype(values)>(values)...);
    };
}

}  // namespace chat
