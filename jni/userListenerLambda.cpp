#include "jni/userListenerLambda.h"

#include "jni/ClientContext.h"
#include "jni_loom/LocalFrame.h"

namespace chat {

qrx::ZMCallback<std::shared_ptr<qrx::IZMUser>> userListenerLambda(const ChatListenerWrapper& listener,
                                                                  ClientContext& clientContext) {
    return [listener, client = clientContext.weak_from_this()](std::shared_ptr<qrx::IZMResult> result,
                                                               std::shared_ptr<qrx::IZMUser> user) {
        auto context = client.lock();
        if (!context || context->isShutDown()) return;
        jni_loom::LocalFrame frame;
        if (!result || !result->isSuccessful()) return listener.callOnError(frame.env(), result);
        // A local reference made under the shutdown lock: a shutdown clearing the
        // cache meanwhile deletes the cache's global reference, not this one.
        jobject wrapper = nullptr;
        const bool live = context->unlessShutDown([&] {
            wrapper = frame->NewLocalRef(context->userCache.getOrCreate(user, context.get()));
        });
        if (live) listener.callOnSuccess(wrapper);
    };
}

}  // namespace chat
