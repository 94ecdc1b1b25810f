/*
 * Lets C++ tests play the remote side of the transport through a Java PlexwireWrapper. What the
 * transport sent is read from the wrapper's fields and queues; events and replies go the other
 * way, through the wrapper's notify methods, which are bound to the transport's exported
 * functions. A test typically takes a request from a queue, completes the Java future that came
 * with it and then delivers a reply frame. The natives have to be registered with the VM before
 * the first event, which addTransportJvmEnvironment arranges. Local references live in a
 * LocalFrame or are deleted by hand, so anything that outlives a call is copied to C++ or held by
 * a global reference.
 */
#include "tests/support/plexwire/FarEnd.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"
#include "jni_loom/strings.h"
#include "tests/support/testUnits.h"
#include "transport/plexwire/wrapperExports.h"

namespace qrx::testing {

namespace {

constexpr const char kWrapper[] = "com/zelkor/conversations/plexwire/PlexwireWrapper";
constexpr const char kJniFuture[] = "com/zelkor/conversations/plexwire/JniFuture";

// Turns a pending Java exception into a test failure. It has to be cleared, because few JNI
// functions may be called while one is pending. ADD_FAILURE does not leave the caller, which goes
// on with whatever the failed call returned.
void failOnException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "unexpected Java exception (described above)";
}

// The signature must be the field's declared type, not that of the value in it: a field declared
// as java.util.List is found only as Ljava/util/List;. The result and the class are local
// references left for the caller's LocalFrame to free.
jobject field(JNIEnv* env, jobject object, const char* name, const char* signature) {
    jclass c = env->GetObjectClass(object);
    jobject value = env->GetObjectField(object, env->GetFieldID(c, name, signature));
    failOnException(env);
    return value;
}

// Works on a toArray snapshot in the collection's iteration order. Going through
// java.util.Collection lets one function serve both the List of calls and the Set of
// registrations.
std::vector<std::string> stringsOf(JNIEnv* env, jobject collection) {
    jclass c = env->FindClass("java/util/Collection");
    auto array = static_cast<jobjectArray>(
        env->CallObjectMethod(collection, env->GetMethodID(c, "toArray", "()[Ljava/lang/Object;")));
    failOnException(env);
    std::vector<std::string> texts;
    for (jsize i = 0; i < env->GetArrayLength(array); ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        texts.push_back(jni_loom::JavaToStdString(env, element));
        // Freed in each round, so that the number of live local references does not grow with the
        // collection.
        env->DeleteLocalRef(element);
    }
    return texts;
}

// Copies the bytes out, so the result stays valid after the Java array is gone and there is
// nothing to release. An empty array gives an empty vector.
std::vector<char> bytesOf(JNIEnv* env, jbyteArray array) {
    std::vector<char> bytes(static_cast<size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
}

// The new array is a local reference, so the caller needs an open LocalFrame until the call that
// takes the array has returned.
jbyteArray javaBytes(JNIEnv* env, const std::vector<char>& bytes) {
    jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

// Takes the head of a LinkedBlockingQueue field, waiting up to the timeout; null when empty.
jobject poll(JNIEnv* env, jobject wrapper, const char* queue, std::chrono::milliseconds wait) {
    jobject list = field(env, wrapper, queue, "Ljava/util/concurrent/LinkedBlockingQueue;");
    jclass queueClass = env->GetObjectClass(list);
    jclass unitClass = env->FindClass("java/util/concurrent/TimeUnit");
    jobject milliseconds = env->GetStaticObjectField(
        unitClass, env->GetStaticFieldID(unitClass, "MILLISECONDS", "Ljava/util/concurrent/TimeUnit;"));
    // Blocks the calling thread for up to the wait; a wait of 0 only looks. The cast to jlong
    // matters because the arguments are variadic: the J in the signature makes JNI read a 64-bit
    // value.
    jobject head =
        env->CallObjectMethod(list, env->GetMethodID(queueClass, "poll", "(JLjava/util/concurrent/TimeUnit;)Ljava/lang/Object;"),
                              static_cast<jlong>(wait.count()), milliseconds);
    failOnException(env);
    return head;
}

int intField(JNIEnv* env, jobject object, const char* name) {
    return env->GetIntField(object, env->GetFieldID(env->GetObjectClass(object), name, "I"));
}

// Reads the counter through AtomicInteger.get, so increments made on other threads are seen. The
// number is that of the moment and may be outdated once returned.
int atomicCount(const jni_loom::GlobalRef& future, const char* name) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jobject counter = field(env, future.get(), name, "Ljava/util/concurrent/atomic/AtomicInteger;");
    jint value = env->CallIntMethod(counter, env->GetMethodID(env->GetObjectClass(counter), "get", "()I"));
    failOnException(env);
    return value;
}

}  // namespace

// The reason number becomes an ErrorReason object through the Java factory "of", since the
// constructor takes the object and not the number. The result is a local reference: the function
// opens no LocalFrame, which would free it on return, and relies on the caller's.
jobject javaErrorInfo(JNIEnv* env, int reason, int status, int code, const std::string& message) {
    jclass reasonClass = env->FindClass("com/zelkor/util/ErrorReason");
    jobject reasonObject = env->CallStaticObjectMethod(
        reasonClass, env->GetStaticMethodID(reasonClass, "of", "(I)Lcom/zelkor/util/ErrorReason;"), reason);
    failOnException(env);
    jclass infoClass = env->FindClass("com/zelkor/util/ErrorInfo");
    jobject info = env->NewObject(
        infoClass, env->GetMethodID(infoClass, "<init>", "(Lcom/zelkor/util/ErrorReason;IILjava/lang/String;)V"),
        reasonObject, status, code, jni_loom::JavaStringFromStdString(env, message));
    failOnException(env);
    return info;
}

std::vector<std::string> transportClassNames() {
    return {"java/util/HashSet",
            "com/zelkor/util/ErrorInfo",
            "com/zelkor/util/ErrorReason",
            "com/zelkor/plexwire/client/AuthData",
            "com/zelkor/plexwire/client/ClientMetadata",
            "com/zelkor/plexwire/util/HttpRequest",
            "com/zelkor/plexwire/util/MultiMap",
            kJniFuture,
            kWrapper};
}

// Binds the Java native methods to the exported functions by address, so the VM need not search a
// loaded library for their symbols. Names and signatures must match the Java declarations exactly,
// or RegisterNatives fails and the assertion ends this function.
void registerTransportNatives(JNIEnv* env) {
    jni_loom::LocalFrame frame(env, 4);
    const JNINativeMethod futureMethods[] = {
        {const_cast<char*>("nativeNotifyCompleted"), const_cast<char*>("(IZLjava/lang/String;)V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_JniFuture_nativeNotifyCompleted)},
    };
    // A method's signature lists its parameters and then its result: ([BI)V takes a byte array and
    // an int and returns nothing. The C++ functions are cast to void*, so the compiler does not
    // check them against it.
    const JNINativeMethod wrapperMethods[] = {
        {const_cast<char*>("notifyConnecting"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnecting)},
        {const_cast<char*>("notifyConnected"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyConnected)},
        {const_cast<char*>("notifyDisconnected"), const_cast<char*>("(Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyDisconnected)},
        {const_cast<char*>("notifyNonFatalError"), const_cast<char*>("(Lcom/zelkor/util/ErrorInfo;)V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyNonFatalError)},
        {const_cast<char*>("notifyFatalError"), const_cast<char*>("(Lcom/zelkor/util/ErrorInfo;)V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyFatalError)},
        {const_cast<char*>("notifyTokenAboutToExpire"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTokenAboutToExpire)},
        {const_cast<char*>("notifyTokenExpired"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTokenExpired)},
        {const_cast<char*>("notifyTargetedMessageReceived"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyTargetedMessageReceived)},
        {const_cast<char*>("notifyRawDataReceived"), const_cast<char*>("([BI)V"),
         reinterpret_cast<void*>(&Java_com_zelkor_conversations_plexwire_PlexwireWrapper_notifyRawDataReceived)},
    };
    // The count 1 is written out, so a second entry in futureMethods would need it raised. The
    // wrapper's count below follows from its table.
    ASSERT_EQ(env->RegisterNatives(env->FindClass(kJniFuture), futureMethods, 1), JNI_OK);
    ASSERT_EQ(env->RegisterNatives(env->FindClass(kWrapper), wrapperMethods,
                                   sizeof(wrapperMethods) / sizeof(wrapperMethods[0])),
              JNI_OK);
}

namespace {

// A googletest environment, so that the natives are bound before the first test runs. Each file
// that asks for the transport adds its own instance, and the static flag in SetUp lets just one of
// them register.
class TransportNatives : public ::testing::Environment {
public:
    explicit TransportNatives(const char* file) : file_(file) {}
    void SetUp() override {
        // Once per VM, which the files whose tests run in this process share.
        static bool registered = false;
        // The flag is set only after registering. If runsTestsOf is false for file A and true for
        // file B, A's instance returns without touching the flag and B's still registers.
        if (registered || !runsTestsOf(file_)) return;
        registerTransportNatives(JvmEnvironment::env());
        registered = true;
    }

private:
    // The pointer is kept and the text not copied, so it must live until SetUp has run, as a
    // string literal does.
    const char* file_;
};

}  // namespace

// To be called before RUN_ALL_TESTS, as googletest requires of global environments. The file name
// decides in TransportNatives::SetUp whether this process needs the natives.
void addTransportJvmEnvironment(const char* file) {
    JvmEnvironment::Options options;
    options.classes = transportClassNames();
    // Comes before the natives' environment, because googletest runs SetUp in the order of adding
    // and TransportNatives::SetUp already needs JvmEnvironment::env(). Googletest takes ownership
    // of the environment created with new and deletes it.
    addJvmEnvironment(options, file);
    ::testing::AddGlobalTestEnvironment(new TransportNatives(file));
}

FarEnd::FarEnd(jobject wrapper) : wrapper_(wrapper) {}

// Asks the Java class for the wrapper through its static method last. The FarEnd is constructed
// before the LocalFrame closes, while the local reference is still valid.
FarEnd FarEnd::last() {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jclass c = env->FindClass(kWrapper);
    jobject wrapper =
        env->CallStaticObjectMethod(c, env->GetStaticMethodID(c, "last", "()Lcom/zelkor/conversations/plexwire/PlexwireWrapper;"));
    failOnException(env);
    return FarEnd(wrapper);
}

// The variadic arguments must have exactly the JNI types that the signature names, since nothing
// converts them; hence the jint casts at the callers. The Java method runs on the calling thread,
// so a notify native has returned by the time this does.
void FarEnd::callVoid(const char* name, const char* signature, ...) const {
    JNIEnv* env = jni_loom::AttachCurrentThread();
    jclass c = env->GetObjectClass(wrapper_.get());
    jmethodID method = env->GetMethodID(c, name, signature);
    // Deleted by hand because no LocalFrame is opened here, and callers such as connected() have
    // none either. The method ID stays valid, as the wrapper keeps its class loaded.
    env->DeleteLocalRef(c);
    va_list args;
    va_start(args, signature);
    env->CallVoidMethodV(wrapper_.get(), method, args);
    va_end(args);
    failOnException(env);
}

int FarEnd::nativeId() const { return wrapper_.call<int>("nativeId", "()I"); }

std::string FarEnd::url() const {
    jni_loom::LocalFrame frame;
    return jni_loom::JavaToStdString(frame.env(), static_cast<jstring>(field(frame.env(), wrapper_.get(), "url", "Ljava/lang/String;")));
}

bool FarEnd::useProxy() const {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    return env->GetBooleanField(wrapper_.get(), env->GetFieldID(env->GetObjectClass(wrapper_.get()), "useProxy", "Z"));
}

// A copy in the order of the Java list; calls recorded later do not appear in it.
std::vector<std::string> FarEnd::calls() const {
    jni_loom::LocalFrame frame;
    return stringsOf(frame.env(), field(frame.env(), wrapper_.get(), "calls", "Ljava/util/List;"));
}

// java.util.Set promises no order, so a test should not depend on the order of these texts.
std::vector<std::string> FarEnd::registrations() const {
    jni_loom::LocalFrame frame;
    return stringsOf(frame.env(), field(frame.env(), wrapper_.get(), "registrations", "Ljava/util/Set;"));
}

// Takes the request off the queue, so each one is handed out once. Gives nullopt if none came
// within the wait. The fields are copied while the LocalFrame is open, because the Java request
// object is a local reference that goes with it.
std::optional<SentRequest> FarEnd::nextRequest(std::chrono::milliseconds wait) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jobject request = poll(env, wrapper_.get(), "requests", wait);
    if (!request) return std::nullopt;
    SentRequest sent;
    sent.futureId = intField(env, request, "futureId");
    sent.requestId = jni_loom::JavaToStdString(env, static_cast<jstring>(field(env, request, "requestId", "Ljava/lang/String;")));
    sent.timeout = env->GetLongField(request, env->GetFieldID(env->GetObjectClass(request), "timeout", "J"));
    sent.frame = bytesOf(env, static_cast<jbyteArray>(field(env, request, "frame", "[B")));
    // Held beyond this frame, so that the test can later pass it to complete, completeAgain or the
    // call counters.
    sent.future.reset(field(env, request, "future", "Lcom/zelkor/conversations/plexwire/JniFuture;"));
    return sent;
}

// Works as nextRequest does but on a queue of its own, so waiting for a token update does not
// consume a request.
std::optional<SentTokenUpdate> FarEnd::nextTokenUpdate(std::chrono::milliseconds wait) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jobject update = poll(env, wrapper_.get(), "tokenUpdates", wait);
    if (!update) return std::nullopt;
    SentTokenUpdate sent;
    sent.futureId = intField(env, update, "futureId");
    sent.token = jni_loom::JavaToStdString(env, static_cast<jstring>(field(env, update, "token", "Ljava/lang/String;")));
    sent.future.reset(field(env, update, "future", "Lcom/zelkor/conversations/plexwire/JniFuture;"));
    return sent;
}

// An empty byte array gives an empty vector, which differs from the nullopt of a wait that ran
// out.
std::optional<std::vector<char>> FarEnd::nextHandedBack(std::chrono::milliseconds wait) {
    jni_loom::LocalFrame frame;
    jobject bytes = poll(frame.env(), wrapper_.get(), "handedBack", wait);
    if (!bytes) return std::nullopt;
    return bytesOf(frame.env(), static_cast<jbyteArray>(bytes));
}

// Building and delivering are separate steps, so a test can also change the bytes from replyFrame
// before it passes them to receive.
void FarEnd::reply(const std::string& requestId, int status, const std::string& payload) {
    receive(replyFrame(requestId, status, payload));
}

// The Java class encodes the frame, which keeps the frame layout out of the C++ tests.
std::vector<char> FarEnd::replyFrame(const std::string& requestId, int status, const std::string& payload) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jclass c = env->FindClass(kWrapper);
    auto bytes = static_cast<jbyteArray>(env->CallStaticObjectMethod(
        c, env->GetStaticMethodID(c, "replyFrame", "(Ljava/lang/String;ILjava/lang/String;)[B"),
        jni_loom::JavaStringFromStdString(env, requestId), status, jni_loom::JavaStringFromStdString(env, payload)));
    failOnException(env);
    return bytesOf(env, bytes);
}

// The length is passed on as given, next to the whole array, and may differ from its size: 10
// bytes with a length of 4 reach the native as a ten-element array and the number 4.
void FarEnd::receive(const std::vector<char>& bytes, int length) {
    jni_loom::LocalFrame frame;
    callVoid("notifyRawDataReceived", "([BI)V", javaBytes(frame.env(), bytes), static_cast<jint>(length));
}

// No Java arguments are created here, so no LocalFrame is needed.
void FarEnd::connecting() { callVoid("notifyConnecting", "()V"); }
void FarEnd::connected() { callVoid("notifyConnected", "()V"); }

void FarEnd::disconnected(const std::string& reason) {
    // Must stay open until callVoid has returned, since it owns the Java string passed along.
    jni_loom::LocalFrame frame;
    callVoid("notifyDisconnected", "(Ljava/lang/String;)V", jni_loom::JavaStringFromStdString(frame.env(), reason));
}

void FarEnd::nonFatalError(int reason, int status, int code, const std::string& message) {
    jni_loom::LocalFrame frame;
    callVoid("notifyNonFatalError", "(Lcom/zelkor/util/ErrorInfo;)V", javaErrorInfo(frame.env(), reason, status, code, message));
}

void FarEnd::fatalError(int reason, int status, int code, const std::string& message) {
    jni_loom::LocalFrame frame;
    callVoid("notifyFatalError", "(Lcom/zelkor/util/ErrorInfo;)V", javaErrorInfo(frame.env(), reason, status, code, message));
}

// Passes a Java null in place of the ErrorInfo, a case that nonFatalError and fatalError cannot
// produce because they always build one.
void FarEnd::errorWithoutInfo(bool fatal) {
    callVoid(fatal ? "notifyFatalError" : "notifyNonFatalError", "(Lcom/zelkor/util/ErrorInfo;)V",
             static_cast<jobject>(nullptr));
}

void FarEnd::tokenAboutToExpire() { callVoid("notifyTokenAboutToExpire", "()V"); }
void FarEnd::tokenExpired() { callVoid("notifyTokenExpired", "()V"); }

void FarEnd::targetedMessage(const std::string& messageType, const std::string& message) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    callVoid("notifyTargetedMessageReceived", "(Ljava/lang/String;Ljava/lang/String;)V",
             jni_loom::JavaStringFromStdString(env, messageType), jni_loom::JavaStringFromStdString(env, message));
}

// Writes the Java field directly, so the setting holds until it is written again. Without a
// LocalFrame the class reference is deleted by hand.
void FarEnd::setCompleteHandedBackReplies(bool on) {
    JNIEnv* env = jni_loom::AttachCurrentThread();
    jclass c = env->GetObjectClass(wrapper_.get());
    env->SetBooleanField(wrapper_.get(), env->GetFieldID(c, "completeHandedBackReplies", "Z"), on ? JNI_TRUE : JNI_FALSE);
    env->DeleteLocalRef(c);
}

// Passing nullopt stores a Java null. What counts is whether a text is present, not whether it has
// characters: an empty one is still converted and stored.
void FarEnd::setFailRequestsAtOnce(const std::optional<std::string>& errorJson) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jclass c = env->GetObjectClass(wrapper_.get());
    env->SetObjectField(wrapper_.get(), env->GetFieldID(c, "failRequestsAtOnce", "Ljava/lang/String;"),
                        errorJson ? jni_loom::JavaStringFromStdString(env, *errorJson) : nullptr);
}

void FarEnd::answerEveryRequest(int status) { callVoid("answerEveryRequest", "(I)V", static_cast<jint>(status)); }

// The future is one held by a SentRequest or a SentTokenUpdate. The result is the Java method's
// own answer, which a test can check.
bool FarEnd::complete(const jni_loom::GlobalRef& future, bool success, const std::string& json) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jclass c = env->GetObjectClass(future.get());
    jboolean sent = env->CallBooleanMethod(future.get(), env->GetMethodID(c, "complete", "(ZLjava/lang/String;)Z"),
                                           success ? JNI_TRUE : JNI_FALSE, jni_loom::JavaStringFromStdString(env, json));
    failOnException(env);
    return sent;
}

// Calls a Java method separate from complete, and one that returns nothing, so the test gets no
// word on the outcome.
void FarEnd::completeAgain(const jni_loom::GlobalRef& future, bool success, const std::string& json) {
    jni_loom::LocalFrame frame;
    JNIEnv* env = frame.env();
    jclass c = env->GetObjectClass(future.get());
    env->CallVoidMethod(future.get(), env->GetMethodID(c, "completeAgain", "(ZLjava/lang/String;)V"),
                        success ? JNI_TRUE : JNI_FALSE, jni_loom::JavaStringFromStdString(env, json));
    failOnException(env);
}

int FarEnd::cancelCalls(const jni_loom::GlobalRef& future) { return atomicCount(future, "cancelCalls"); }

int FarEnd::handledInCppCalls(const jni_loom::GlobalRef& future) { return atomicCount(future, "handledInCppCalls"); }

}  // namespace qrx::testing
