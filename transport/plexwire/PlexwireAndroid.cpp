/*
 * Carries requests and token updates to a Java wrapper object and turns the results into native
 * futures. Each operation is filed in the pending table before its Java call, and the continuation
 * on its future takes it out again. Calls from Java find their bridge through a registry keyed by
 * nativeId. An incoming frame is parsed on the executor: a successful reply completes its request
 * natively, and other frames go back to Java through an ordered queue. Observer events take a
 * separate path through the observer list.
 */
#include "transport/plexwire/PlexwireAndroid.h"

#include <array>
#include <unordered_map>

#include <boost/exception/diagnostic_information.hpp>

#include "foundation/identifiers.h"
#include "foundation/jsonInput.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/javaCollections.h"
#include "jni_loom/jni_loom.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "transport/http/ZNHttpResponse.h"
#include "transport/plexwire/JniErrorInfo.h"
#include "transport/plexwire/Parser.h"
#include "transport/plexwire/Writer.h"
#include "transport/plexwire/logModule.h"
#include "transport/plexwire/parseSuccessJson.h"

namespace qrx::plexwire {

namespace {

constexpr const char kWrapperClass[] = "com/zelkor/conversations/plexwire/PlexwireWrapper";

// The bridge registry and the wrapper's members. Never destroyed: Java threads
// may call back while the process exits.
struct WrapperStatics {
    // Incremented before use, so the first bridge gets 1, the next 2.
    std::atomic<int> nextId{0};
    std::mutex registryMutex;
    // The pointers own nothing. A bridge enters itself in its constructor and leaves in its
    // destructor, and a pointer may be followed only while registryMutex is held.
    std::unordered_map<int, PlexwireAndroid*> registry;
    jclass wrapperClass = nullptr;
    jfieldID nativeId = nullptr;
    jmethodID constructor = nullptr;
    jmethodID connect = nullptr;
    jmethodID disconnect = nullptr;
    jmethodID sendRequest = nullptr;
    jmethodID updateToken = nullptr;
    jmethodID populateInitRegistrations = nullptr;
    jmethodID handleMessageReceived = nullptr;
    jmethodID close = nullptr;
};

WrapperStatics& statics() {
    // The language runs this initializer once, and other threads that arrive meanwhile wait for
    // it, so the members can be read without a lock afterwards.
    static WrapperStatics* instance = [] {
        auto* made = new WrapperStatics;
        JNIEnv* env = jni_loom::AttachCurrentThread();
        made->wrapperClass = jni_loom::FindClass(kWrapperClass);
        jclass c = made->wrapperClass;
        // The names and signatures here must match the Java class exactly: a renamed method or a
        // changed parameter there needs the same change here, and shows only when the lookup runs.
        made->nativeId = jni_loom::GetFieldID(env, c, "nativeId", "I");
        made->constructor = jni_loom::GetMethodID(
            env, c, "<init>",
            "(ILjava/lang/String;ZLcom/zelkor/plexwire/client/AuthData;Lcom/zelkor/plexwire/client/ClientMetadata;)V");
        made->connect = jni_loom::GetMethodID(env, c, "connect", "()V");
        made->disconnect = jni_loom::GetMethodID(env, c, "disconnect", "()V");
        made->sendRequest = jni_loom::GetMethodID(env, c, "sendRequest",
                                                  "(ILjava/lang/String;J[B)Lcom/zelkor/conversations/plexwire/JniFuture;");
        made->updateToken = jni_loom::GetMethodID(env, c, "updateToken",
                                                  "(ILjava/lang/String;)Lcom/zelkor/conversations/plexwire/JniFuture;");
        made->populateInitRegistrations =
            jni_loom::GetMethodID(env, c, "populateInitRegistrations", "(Ljava/util/Set;)V");
        made->handleMessageReceived = jni_loom::GetMethodID(env, c, "handleMessageReceived", "([B)V");
        made->close = jni_loom::GetMethodID(env, c, "close", "()V");
        return made;
    }();
    return *instance;
}

// Keeps absent and empty apart: no value becomes Java null, while an empty text becomes an empty
// Java string.
jstring optionalJavaString(JNIEnv* env, const optional<std::string>& text) {
    return text ? jni_loom::JavaStringFromStdString(env, *text) : nullptr;
}

// SetByteArrayRegion copies, so the vector may go as soon as this returns. The array is a local
// reference, which callers bound with a LocalFrame.
jbyteArray javaBytes(JNIEnv* env, const std::vector<char>& bytes) {
    const auto size = static_cast<jsize>(bytes.size());
    jbyteArray array = env->NewByteArray(size);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to allocate a byte array";
    env->SetByteArrayRegion(array, 0, size, reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

// Builds the error from Java's JSON. With a status of 401 in it, keepStatus true gives an error of
// status 401 and false one of status 0; the code and message come from the reason either way.
ZErrorInfo failureFromJava(const std::string& json, bool keepStatus) {
    const JniErrorInfo error = JniErrorInfo::fromJson(parseJsonInput(json));
    return ZErrorInfo(keepStatus ? error.status : 0, errorCodeForReason(error.reason), errorMessageForReason(error));
}

}  // namespace

PlexwireAndroid::PlexwireAndroid(const std::shared_ptr<AbstractExecutor>& executor, const std::string& url,
                                 bool useProxy, AuthData authData, const ClientMetadata& metadata)
    : ZLLoggable(kLogModule, "PlexwireAndroid"),
      nativeId_(++statics().nextId),
      authData_(std::move(authData)),
      executor_(executor),
      observers_(std::make_shared<Observable<INativePlexwireObserver>>(executor)),
      handBack_([this](const Bytes& frame) {
          try {
              passRawDataToJvm(frame);
          } catch (...) {
              log(LogLevel::Critical) << "Exception while handing a frame back: "
                                      << boost::current_exception_diagnostic_information();
          }
      }) {
    {
        std::lock_guard<std::mutex> lock(statics().registryMutex);
        statics().registry.emplace(nativeId_, this);
    }
    log(LogLevel::Trace) << "PlexwireAndroid" << " constructed: " << nativeId_;

    // Up to 18 strings, a list and three objects are made below. The frame releases these local
    // references together at the end, which matters on a native thread that has no Java caller to
    // return to.
    jni_loom::LocalFrame frame(jni_loom::AttachCurrentThread(), 32);
    JNIEnv* env = frame.env();
    std::vector<std::string> certificates;
    // Without certificates Java receives an empty list, not null.
    if (authData_.certificates) certificates = authData_.certificates->certificates();
    jclass authDataClass = jni_loom::FindClass("com/zelkor/plexwire/client/AuthData");
    jobject javaAuthData = env->NewObject(
        authDataClass,
        jni_loom::GetMethodID(env, authDataClass, "<init>",
                              "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/util/List;Ljava/lang/"
                              "String;)V"),
        jni_loom::JavaStringFromStdString(env, authData_.token),
        jni_loom::JavaStringFromStdString(env, authData_.activeGrant),
        jni_loom::JavaStringFromStdString(env, authData_.product), jni_loom::arrayListFromStringList(env, certificates),
        jni_loom::JavaStringFromStdString(env, authData_.options.dump()));
    // Checked before the next JNI step, since most JNI functions must not be called while a Java
    // exception is pending.
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to construct object";

    // The order is that of the Java constructor's parameters. All 13 are strings, so a swapped
    // pair would still compile and match the signature, and would only show as wrong metadata.
    const std::array<const optional<std::string>*, 13> fields = {
        &metadata.env,  &metadata.envv, &metadata.os,   &metadata.osv,     &metadata.osa,
        &metadata.dev,  &metadata.devv, &metadata.devt, &metadata.app,     &metadata.appv,
        &metadata.product, &metadata.sdk, &metadata.sdkv};
    std::array<jstring, 13> texts{};
    for (size_t i = 0; i < fields.size(); ++i) texts[i] = optionalJavaString(env, *fields[i]);
    jclass metadataClass = jni_loom::FindClass("com/zelkor/plexwire/client/ClientMetadata");
    jobject javaMetadata = env->NewObject(
        metadataClass,
        jni_loom::GetMethodID(env, metadataClass, "<init>",
                              "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/"
                              "String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/"
                              "lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
        texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7], texts[8], texts[9], texts[10],
        texts[11], texts[12]);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to construct object";

    const WrapperStatics& members = statics();
    // NewObject takes variadic arguments and reads them by the constructor's signature, so each
    // must have exactly the JNI type named there; hence the casts to jint and jboolean.
    jobject wrapper = env->NewObject(members.wrapperClass, members.constructor, static_cast<jint>(nativeId_),
                                     jni_loom::JavaStringFromStdString(env, url),
                                     static_cast<jboolean>(useProxy ? JNI_TRUE : JNI_FALSE), javaAuthData,
                                     javaMetadata);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to construct object";
    // The local reference ends with the frame, so wrapper_ must take the object before this scope
    // is left.
    wrapper_.reset(wrapper);
}

PlexwireAndroid::~PlexwireAndroid() {
    log(LogLevel::Trace) << "~PlexwireAndroid" << " destructed: " << nativeId_;
    // Called before the registry mutex is taken, because a callback made by Java during close
    // locks that mutex on its way in. Such a callback still finds the entry, but its weak pointer
    // no longer locks, so it does nothing.
    if (wrapper_) wrapper_.callById(statics().close);
    // Erasing under the mutex waits for a callback that is just reading this pointer, and no later
    // one can find it once the members are destroyed.
    std::lock_guard<std::mutex> lock(statics().registryMutex);
    statics().registry.erase(nativeId_);
}

jobject PlexwireAndroid::nativeRef() {
    log(LogLevel::Trace) << "nativeRef" << nativeId_;
    return wrapper_.get();
}

void PlexwireAndroid::connect() {
    log(LogLevel::Trace) << "connect" << nativeId_;
    wrapper_.callById(statics().connect);
}

void PlexwireAndroid::disconnect() {
    log(LogLevel::Trace) << "disconnect" << nativeId_;
    wrapper_.callById(statics().disconnect);
}

size_t PlexwireAndroid::pendingCount() const {
    std::lock_guard<BriefMutex> lock(pendingMutex_);
    return pending_.size();
}

void PlexwireAndroid::addPending(const std::string& requestId, const std::shared_ptr<JniFuture>& future) {
    std::lock_guard<BriefMutex> lock(pendingMutex_);
    pending_.insert(requestId, future);
}

// Does nothing when the bridge is gone or the entry was removed before. The order of the locals
// matters: the mutex is unlocked first, then the removed future is dropped, and self goes last
// because it keeps the mutex alive.
void PlexwireAndroid::finishPending(const std::weak_ptr<PlexwireAndroid>& bridge, int futureId) {
    auto self = bridge.lock();
    if (!self) return;
    std::shared_ptr<JniFuture> removed;
    std::lock_guard<BriefMutex> lock(self->pendingMutex_);
    removed = self->pending_.eraseByFutureId(futureId);
}

// The returned function holds the bridge weakly, so a caller that keeps its cancellable future
// does not keep the bridge alive. Once the operation has finished or the bridge is gone, calling
// it has no effect.
std::function<void()> PlexwireAndroid::cancelFunction(std::weak_ptr<PlexwireAndroid> bridge, int futureId) {
    return [bridge = std::move(bridge), futureId] {
        auto self = bridge.lock();
        if (!self) return;
        std::shared_ptr<JniFuture> future;
        {
            std::lock_guard<BriefMutex> lock(self->pendingMutex_);
            future = self->pending_.findByFutureId(futureId);
        }
        // Outside the lock: Java may report the cancellation from inside the call.
        if (future) future->cancel();
    };
}

// The result comes in one of three forms: a response parsed natively by processRawData, a success
// described in JSON, or a failure described in JSON. The continuation tells them apart in that
// order and writes a successful body to the request's output stream before it returns the
// response.
cancellable_future<ZOperationResult<std::shared_ptr<IZNHttpResponse>>> PlexwireAndroid::sendRequestImpl(
    std::shared_ptr<IZNHttpRequest> request) {
    using Result = ZOperationResult<std::shared_ptr<IZNHttpResponse>>;
    log(LogLevel::Trace) << "sendRequestImpl" << " " << nativeId_;
    auto jniFuture = std::make_shared<JniFuture>(executor_);
    const int futureId = jniFuture->id();
    const std::string requestId = generateRequestId();
    const auto timeout = request->timeout();
    // No timeout goes to Java as 0, a given one as its plain count without conversion.
    const jlong timeoutMs = timeout ? static_cast<jlong>(timeout->count()) : 0;
    // Written before anything is filed: when the header holds invalid UTF-8 this throws, and no
    // entry is left in the table.
    const Bytes frameBytes = writeFrame(authData_.activeGrant, requestId, request);

    std::weak_ptr<PlexwireAndroid> weakSelf = weak_from_this();
    auto result = jniFuture->getFuture().then(
        [weakSelf, futureId, request](const std::shared_ptr<JniResult>& jniResult) -> Result {
            // First, so that the entry is removed even if reading the result below throws.
            finishPending(weakSelf, futureId);
            if (jniResult->response) {
                // A response of another type, or one without a payload, is still returned; there
                // is just no body to write.
                auto response = std::dynamic_pointer_cast<ZNHttpResponse>(jniResult->response);
                if (response && response->payload) {
                    request->outputStream().write(response->payload->data(), response->payload->size());
                }
                return Result(jniResult->response);
            }
            if (jniResult->isSuccess()) {
                ZLLogLine("PlexwireAndroid::sendRequestImpl", "PlexwireAndroid", LogLevel::Trace)
                    << " done [JniFuture id = " << futureId << "]";
                // Here the whole reply is in the JSON: the payload goes to the output stream, and
                // the status and headers are moved into a new response.
                JavaReply reply = parseSuccessJson(parseJsonInput(jniResult->json));
                request->outputStream().write(reply.payload.data(), reply.payload.size());
                return Result(std::make_shared<IZNHttpResponse>(reply.statusCode, std::move(reply.status),
                                                                std::move(reply.headers)));
            }
            // A request's caller gets the status that came with the failure, unlike the caller of
            // updateToken.
            return Result(failureFromJava(jniResult->json, true));
        });

    // Filed before Java has the frame: its reply may come back before the call
    // returns, and must find the request in the table to complete natively.
    addPending(requestId, jniFuture);
    {
        jni_loom::LocalFrame frame(jni_loom::AttachCurrentThread(), 8);
        JNIEnv* env = frame.env();
        jobject javaFuture = env->CallObjectMethod(wrapper_.get(), statics().sendRequest, static_cast<jint>(futureId),
                                                   jni_loom::JavaStringFromStdString(env, requestId), timeoutMs,
                                                   javaBytes(env, *frameBytes));
        JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to call PlexwireWrapper.sendRequest";
        // Must happen inside this block, as javaFuture is a local reference that the frame
        // releases.
        jniFuture->attachJavaFuture(javaFuture);
    }
    return cancellable_future<Result>(result, cancelFunction(weakSelf, futureId));
}

// Works like sendRequestImpl without a frame or a body: the outcome is read from the result's
// success flag, and a failure is reported with status 0.
cancellable_future<ZOperationResult<void>> PlexwireAndroid::updateToken(const std::string& token) {
    log(LogLevel::Trace) << "updateToken" << " " << nativeId_;
    auto jniFuture = std::make_shared<JniFuture>(executor_);
    const int futureId = jniFuture->id();
    std::weak_ptr<PlexwireAndroid> weakSelf = weak_from_this();
    auto result = jniFuture->getFuture().then(
        [weakSelf, futureId](const std::shared_ptr<JniResult>& jniResult) -> ZOperationResult<void> {
            finishPending(weakSelf, futureId);
            ZLLogLine("PlexwireAndroid::updateToken", "PlexwireAndroid", LogLevel::Trace)
                << "jniResult->isSuccess(): " << jniResult->isSuccess();
            if (jniResult->isSuccess()) return ZOperationResult<void>();
            return ZOperationResult<void>(failureFromJava(jniResult->json, false));
        });
    // The empty request identifier keeps incoming frames from completing a token update, while its
    // future identifier still serves removal and cancellation.
    addPending(std::string(), jniFuture);
    {
        jni_loom::LocalFrame frame(jni_loom::AttachCurrentThread(), 4);
        JNIEnv* env = frame.env();
        jobject javaFuture = env->CallObjectMethod(wrapper_.get(), statics().updateToken, static_cast<jint>(futureId),
                                                   jni_loom::JavaStringFromStdString(env, token));
        JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to call PlexwireWrapper.updateToken";
        jniFuture->attachJavaFuture(javaFuture);
    }
    return cancellable_future<ZOperationResult<void>>(result, cancelFunction(weakSelf, futureId));
}

void PlexwireAndroid::populateInitRegistrations(const std::set<std::string>& messageTypes) {
    log(LogLevel::Trace) << "populateInitRegistrations" << " " << nativeId_;
    jni_loom::LocalFrame frame(jni_loom::AttachCurrentThread(), 4);
    JNIEnv* env = frame.env();
    wrapper_.callById(statics().populateInitRegistrations, jni_loom::hashSetFromStringList(env, messageTypes));
}

void PlexwireAndroid::addObserver(std::weak_ptr<INativePlexwireObserver> observer) {
    observers_->addObserver(observer);
}

void PlexwireAndroid::removeObserver(std::weak_ptr<INativePlexwireObserver> observer) {
    observers_->removeObserver(observer);
}

template <typename Call>
void PlexwireAndroid::notifyObservers(Call call) {
    observers_->notify(std::move(call), weak_from_this());
}

void PlexwireAndroid::onConnecting() {
    notifyObservers([](INativePlexwireObserver& observer) { observer.onConnecting(); });
}

void PlexwireAndroid::onConnected() {
    notifyObservers([](INativePlexwireObserver& observer) { observer.onConnected(); });
}

// The text is moved into the call itself, because observers may be notified after the Java
// callback has returned. The other events with arguments do the same.
void PlexwireAndroid::onDisconnected(std::string reason) {
    notifyObservers([reason = std::move(reason)](INativePlexwireObserver& observer) { observer.onDisconnected(reason); });
}

void PlexwireAndroid::onNonFatalError(ZErrorInfo error) {
    notifyObservers([error = std::move(error)](INativePlexwireObserver& observer) { observer.onNonFatalError(error); });
}

void PlexwireAndroid::onFatalError(ZErrorInfo error) {
    notifyObservers([error = std::move(error)](INativePlexwireObserver& observer) { observer.onFatalError(error); });
}

void PlexwireAndroid::onTokenAboutToExpire() {
    notifyObservers([](INativePlexwireObserver& observer) { observer.onTokenAboutToExpire(); });
}

void PlexwireAndroid::onTokenExpired() {
    notifyObservers([](INativePlexwireObserver& observer) { observer.onTokenExpired(); });
}

void PlexwireAndroid::onTargetedMessageReceived(std::string messageType, std::string message) {
    notifyObservers([messageType = std::move(messageType), message = std::move(message)](
                        INativePlexwireObserver& observer) { observer.onTargetedMessageReceived(messageType, message); });
}

// Runs on the thread that delivers the frame and leaves the parsing to the executor. Without an
// executor the frame is dropped before it takes a place, so nothing later waits for it.
void PlexwireAndroid::onRawDataReceived(Bytes data) {
    auto executor = executor_.lock();
    if (!executor) return;
    // Frames are processed in parallel, but go back to Java in the order they
    // came: a newer event must not overtake an older one of the same object.
    const uint64_t place = handBack_.arrive();
    std::weak_ptr<PlexwireAndroid> weakSelf = weak_from_this();
    try {
        executor->post([weakSelf, place, data = std::move(data)] {
            auto self = weakSelf.lock();
            // The queue belongs to the bridge and went with it, so the place needs no release.
            if (!self) return;
            self->receiveFrame(place, data);
        });
    } catch (...) {
        // No task will finish this place now, and left in line it would hold back the frames
        // behind it.
        handBack_.withdraw(place);
        throw;
    }
}

// Finishes the place exactly once. For a matched reply the callback does it with a null frame, so
// Java does not see the reply; for other frames the last line does it with the data. If completing
// the future throws after the callback ran, processRawData returns false, but released prevents a
// second report and the frame is not handed back.
void PlexwireAndroid::receiveFrame(uint64_t place, const Bytes& data) {
    bool released = false;
    // A reply completed here leaves the line first: its completion holds up none
    // of the frames behind it.
    const bool completed = processRawData(data, [&] {
        released = true;
        handBack_.done(place, nullptr);
    });
    if (!released) handBack_.done(place, completed ? nullptr : data);
}

bool PlexwireAndroid::processRawData(const Bytes& data, const std::function<void()>& matched) {
    try {
        const auto parsed = parseFrame(data);
        log(LogLevel::Trace) << "processRawData" << ": " << parsed->id;
        // Only looked up here; the continuation removes the entry through finishPending. That
        // takes the same mutex, so completing the future under the lock could deadlock if the
        // continuation ran at once.
        std::shared_ptr<JniFuture> future;
        {
            std::lock_guard<BriefMutex> lock(pendingMutex_);
            future = pending_.findByRequestId(parsed->id);
        }
        // A 204 with a known identifier is completed here. A 404 with the same identifier is not:
        // its entry stays pending and the frame goes to Java, as does an event or a reply to an
        // unknown request.
        if (!future || parsed->status < 200 || parsed->status > 299) return false;
        if (matched) matched();
        // The JSON is empty because the parsed response travels along, and the continuation in
        // sendRequestImpl looks at the response first.
        future->complete(std::make_shared<JniResult>(true, std::string(), parsed->response), true);
        return true;
    } catch (const exception& error) {
        // The frame is user content: it stays out of a line written at every level.
        log(LogLevel::Critical) << "Exception while processing incoming message: " << describeForLog(error);
        // A frame that cannot be parsed is not lost: false makes receiveFrame pass it to Java
        // unchanged.
        return false;
    } catch (...) {
        log(LogLevel::Critical) << "Exception while processing incoming message: "
                                << boost::current_exception_diagnostic_information();
        return false;
    }
}

void PlexwireAndroid::passRawDataToJvm(const Bytes& data) {
    log(LogLevel::Trace) << "passRawDataToJvm" << nativeId_;
    jni_loom::LocalFrame frame(jni_loom::AttachCurrentThread(), 2);
    wrapper_.callById(statics().handleMessageReceived, javaBytes(frame.env(), *data));
}

// The action runs with the registry mutex held, and std::mutex is not recursive. It must therefore
// be brief and must not create or destroy a bridge, as both lock the same mutex; posting work is
// fine.
void PlexwireAndroid::notifyWrapperCallback(JNIEnv* env, jobject wrapper, const char* name,
                                            const std::function<void(PlexwireAndroid&)>& action) {
    ZLLogLine("PlexwireAndroid", "PlexwireAndroid", LogLevel::Trace) << name;
    WrapperStatics& shared = statics();
    const int nativeId = env->GetIntField(wrapper, shared.nativeId);
    // Declared before the lock: when this is the last reference, the destructor
    // runs after the unlock, since it takes the registry mutex itself.
    std::shared_ptr<PlexwireAndroid> bridge;
    std::lock_guard<std::mutex> lock(shared.registryMutex);
    auto found = shared.registry.find(nativeId);
    if (found == shared.registry.end()) return;
    // The raw pointer is valid here because the destructor erases it under this mutex. The lock
    // yields null while the bridge is still being constructed or is already being destroyed, and
    // the callback is then ignored.
    bridge = found->second->weak_from_this().lock();
    if (bridge) action(*bridge);
}

}  // namespace qrx::plexwire
