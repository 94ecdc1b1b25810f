#include "transport/plexwire/JniFuture.h"

#include <mutex>
#include <unordered_map>

#include <boost/exception/diagnostic_information.hpp>

#include "foundation/BriefMutex.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/jni_loom.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "transport/plexwire/logModule.h"

namespace qrx::plexwire {

namespace {

constexpr const char kCancelledJson[] = R"({"reason":"Cancelled"})";
// The outcome of a call whose result could not be delivered.
constexpr const char kFailedJson[] = R"({"message":"Failed to deliver the transport result"})";
constexpr const char kNotifyCompletedName[] = "Java_com_zelkor_conversations_plexwire_JniFuture_nativeNotifyCompleted";

// The registry through which Java's outcomes find their futures. Never
// destroyed: futures and Java threads may outlive static destruction.
struct JniFutureStatics {
    std::atomic<int> nextId{0};
    BriefMutex registryMutex;
    std::unordered_map<int, JniFuture*> registry;
};

JniFutureStatics& statics() {
    static auto* instance = new JniFutureStatics;
    return *instance;
}

// Looked up on the first call into Java, so that futures never attached to a
// Java object need no VM.
struct JavaFutureClass {
    jclass javaClass;
    jmethodID cancel;
    jmethodID onHandledInCpp;
};

const JavaFutureClass& javaFutureClass() {
    static std::once_flag once;
    static JavaFutureClass members;
    std::call_once(once, [] {
        JNIEnv* env = jni_loom::AttachCurrentThread();
        members.javaClass = jni_loom::FindClass("com/zelkor/conversations/plexwire/JniFuture");
        members.cancel = jni_loom::GetMethodID(env, members.javaClass, "cancel", "()V");
        members.onHandledInCpp = jni_loom::GetMethodID(env, members.javaClass, "onHandledInCpp", "()V");
    });
    return members;
}

}  // namespace

JniFuture::JniFuture(std::weak_ptr<AbstractExecutor> executor)
    : ZLLoggable(kLogModule, "JniFuture"),
      id_(++statics().nextId),
      executor_(std::move(executor)),
      promise_(executors::Sync::instance()) {
    {
        std::lock_guard<BriefMutex> lock(statics().registryMutex);
        statics().registry.emplace(id_, this);
    }
    log(LogLevel::Trace) << "JniFuture" << " constructed: " << id_;
}

JniFuture::~JniFuture() {
    log(LogLevel::Trace) << "~JniFuture" << " destructed: " << id_;
    {
        std::lock_guard<BriefMutex> lock(statics().registryMutex);
        auto found = statics().registry.find(id_);
        if (found != statics().registry.end() && found->second == this) statics().registry.erase(found);
    }
    if (!completed_.exchange(true)) {
        // Nobody waits any longer: Java may stop, and the waiter learns of a cancellation here.
        cancel();
        try {
            promise_.setValue(std::make_shared<JniResult>(false, kCancelledJson));
        } catch (const std::exception& error) {
            log(LogLevel::Error) << "~JniFuture: " << error.what();
        }
    }
}

void JniFuture::attachJavaFuture(jobject javaFuture) {
    javaFuture_.reset(javaFuture);
    if (javaState_.fetch_or(kAttached, std::memory_order_acq_rel) == kHandledNatively) onHandledInCpp();
}

future<std::shared_ptr<JniResult>> JniFuture::getFuture() { return promise_.getFuture(); }

void JniFuture::cancel() {
    log(LogLevel::Trace) << "cancel" << id_;
    if (javaFuture_) callJava(javaFutureClass().cancel);
}

void JniFuture::onHandledInCpp() {
    log(LogLevel::Trace) << "onHandledInCpp" << id_;
    if (javaFuture_) callJava(javaFutureClass().onHandledInCpp);
}

void JniFuture::callJava(jmethodID method) { javaFuture_.callById(method); }

void JniFuture::resolve(std::shared_ptr<JniResult> result, bool handledNatively) {
    promise_.setValue(std::move(result));
    if (handledNatively && javaState_.fetch_or(kHandledNatively, std::memory_order_acq_rel) == kAttached) {
        onHandledInCpp();
    }
}

void JniFuture::complete(std::shared_ptr<JniResult> result, bool handledNatively) {
    if (completed_.exchange(true)) return;
    auto executor = executor_.lock();
    if (!executor) return;
    // A reply frame is processed on the executor already: another hop there
    // would only add latency.
    if (handledNatively && executor->ioContext().get_executor().running_in_this_thread()) {
        resolve(std::move(result), true);
        return;
    }
    std::weak_ptr<JniFuture> weakSelf = weak_from_this();
    try {
        executor->post([weakSelf, result, handledNatively]() mutable {
            auto self = weakSelf.lock();
            if (!self) return;
            self->resolve(std::move(result), handledNatively);
        });
    } catch (...) {
        log(LogLevel::Critical) << "complete" << id_ << ": " << boost::current_exception_diagnostic_information();
        resolve(std::make_shared<JniResult>(false, kFailedJson), false);
    }
}

void JniFuture::fail() { complete(std::make_shared<JniResult>(false, kFailedJson), false); }

void JniFuture::notifyCompleted(JNIEnv* env, jint futureId, jboolean success, jstring json) noexcept {
    // When this is the last reference, the destructor runs after the unlock,
    // since it takes the registry mutex itself.
    std::shared_ptr<JniFuture> future;
    try {
        ZLLogLine(logmodule::kJniFuture, "JniFuture", LogLevel::Trace) << kNotifyCompletedName;
        {
            JniFutureStatics& shared = statics();
            std::lock_guard<BriefMutex> lock(shared.registryMutex);
            auto found = shared.registry.find(futureId);
            if (found == shared.registry.end()) return;
            // Null while the last owner is destroying it; the destructor then settles the outcome.
            future = found->second->weak_from_this().lock();
        }
        if (!future) return;
        // Outside the registry's lock, which every future made or dropped takes:
        // Java's text may be a whole reply body. The reference held keeps the
        // destructor out meanwhile, as the lock would.
        future->complete(std::make_shared<JniResult>(success != JNI_FALSE, jni_loom::JavaToStdString(env, json)),
                         false);
    } catch (...) {
        // An exception must not cross into the VM; the waiting request learns of it instead.
        try {
            ZLLogLine(logmodule::kJniFuture, "JniFuture", LogLevel::Critical)
                << "Exception in " << kNotifyCompletedName << ": "
                << boost::current_exception_diagnostic_information();
            if (future) future->fail();
        } catch (...) {
        }
    }
}

}  // namespace qrx::plexwire

extern "C" JNIEXPORT void JNICALL Java_com_zelkor_conversations_plexwire_JniFuture_nativeNotifyCompleted(
    JNIEnv* env, jobject /*caller*/, jint futureId, jboolean success, jstring json) {
    qrx::plexwire::JniFuture::notifyCompleted(env, futureId, success, json);
}
