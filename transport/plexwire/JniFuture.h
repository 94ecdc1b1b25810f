#pragma once

#include <jni.h>

#include <atomic>
#include <memory>

#include "foundation/AbstractExecutor.h"
#include "foundation/ZLLoggable.h"
#include "foundation/future.h"
#include "foundation/noncopyable.h"
#include "jni_loom/GlobalRef.h"
#include "transport/plexwire/JniResult.h"

namespace qrx::plexwire {

// The native side of one asynchronous Java call. Its outcome comes from Java
// (nativeNotifyCompleted), from a reply frame parsed natively, or from its own
// destruction unfinished (a cancellation), whichever is first. Always made with
// std::make_shared.
class JniFuture : public ZLLoggable, public std::enable_shared_from_this<JniFuture>, private nonmovable {
public:
    explicit JniFuture(std::weak_ptr<AbstractExecutor> executor);
    ~JniFuture() override;

    // Process-unique, from 1 upwards.
    int id() const { return id_; }

    // Call once, as the Java call returns and before anything may cancel: a
    // native completion may have come first, and Java then learns of it here.
    void attachJavaFuture(jobject javaFuture);
    // Take it once; its continuations run on the thread that resolves it.
    future<std::shared_ptr<JniResult>> getFuture();

    // Asks Java to cancel; the outcome still arrives through Java.
    void cancel();
    // Tells Java that a reply frame completed the call natively.
    void onHandledInCpp();

    // The first completion wins; the future is resolved on the executor (right
    // here for a native completion made on it), after which Java learns of a
    // native completion, once its future is attached. When the executor
    // refuses the work, the call fails here instead, so that nobody waits for
    // ever.
    void complete(std::shared_ptr<JniResult> result, bool handledNatively);
    // Completes the call as failed, unless it has an outcome already.
    void fail();

    // Completes the registered future with that identifier from Java's outcome.
    // Never throws: the call fails instead.
    static void notifyCompleted(JNIEnv* env, jint futureId, jboolean success, jstring json) noexcept;

private:
    void callJava(jmethodID method);
    void resolve(std::shared_ptr<JniResult> result, bool handledNatively);

    // Which of the attachment and the native completion happened; the second
    // of them tells Java.
    static constexpr unsigned kAttached = 1;
    static constexpr unsigned kHandledNatively = 2;

    const int id_;
    std::weak_ptr<AbstractExecutor> executor_;
    jni_loom::GlobalRef javaFuture_;
    promise<std::shared_ptr<JniResult>> promise_;
    std::atomic<bool> completed_{false};
    std::atomic<unsigned> javaState_{0};
};

}  // namespace qrx::plexwire
