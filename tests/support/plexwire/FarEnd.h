#pragma once

#include <jni.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "jni_loom/GlobalRef.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace qrx::testing {

// The Java classes the transport looks up through the class reference holder.
std::vector<std::string> transportClassNames();

// Starts the VM with the transport's classes in the class reference holder and
// its natives registered, for the calling file's tests; call once per file, at
// namespace scope.
void addTransportJvmEnvironment(const char* file = __builtin_FILE());

// Binds the natives of the Java JniFuture and PlexwireWrapper stand-ins to the
// library's exports (the test program links the library instead of loading it).
void registerTransportNatives(JNIEnv* env);

// A Java ErrorInfo (local reference) whose ErrorReason has that value.
jobject javaErrorInfo(JNIEnv* env, int reason, int status, int code, const std::string& message);

// One request as the Java wrapper received it.
struct SentRequest {
    int futureId = 0;
    std::string requestId;
    long long timeout = 0;
    std::vector<char> frame;
    // The Java JniFuture returned for it.
    jni_loom::GlobalRef future;
};

struct SentTokenUpdate {
    int futureId = 0;
    std::string token;
    jni_loom::GlobalRef future;
};

// Plays the far end through one Java PlexwireWrapper stand-in: answers,
// pushes and connection events enter through the wrapper's natives, exactly as
// the real wrapper's would. Usable from any thread.
class FarEnd {
public:
    explicit FarEnd(jobject wrapper);
    // The wrapper made last in this VM.
    static FarEnd last();

    jobject wrapper() const { return wrapper_.get(); }
    int nativeId() const;
    std::string url() const;
    bool useProxy() const;
    // connect, disconnect, close and populateInitRegistrations, in order.
    std::vector<std::string> calls() const;
    std::vector<std::string> registrations() const;

    // The next request handed to Java; nothing when none came in time.
    std::optional<SentRequest> nextRequest(std::chrono::milliseconds wait = std::chrono::seconds(10));
    std::optional<SentTokenUpdate> nextTokenUpdate(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // The next frame handed back through handleMessageReceived.
    std::optional<std::vector<char>> nextHandedBack(std::chrono::milliseconds wait = std::chrono::seconds(10));

    void reply(const std::string& requestId, int status, const std::string& payload);
    static std::vector<char> replyFrame(const std::string& requestId, int status, const std::string& payload);
    // The bytes through notifyRawDataReceived with the given length (Java's length is not checked).
    void receive(const std::vector<char>& bytes, int length);
    void receive(const std::vector<char>& bytes) { receive(bytes, static_cast<int>(bytes.size())); }

    void connecting();
    void connected();
    void disconnected(const std::string& reason);
    // A Java ErrorInfo with that reason value.
    void nonFatalError(int reason, int status, int code, const std::string& message);
    void fatalError(int reason, int status, int code, const std::string& message);
    // notifyFatalError (or notifyNonFatalError) with a null ErrorInfo.
    void errorWithoutInfo(bool fatal);
    void tokenAboutToExpire();
    void tokenExpired();
    void targetedMessage(const std::string& messageType, const std::string& message);

    void setCompleteHandedBackReplies(bool on);
    void setFailRequestsAtOnce(const std::optional<std::string>& errorJson);
    void answerEveryRequest(int status);

    // Reports the call's outcome through nativeNotifyCompleted; false when the
    // Java future reported one already (then nothing is sent).
    static bool complete(const jni_loom::GlobalRef& future, bool success, const std::string& json);
    // Reports regardless, as a faulty far end might.
    static void completeAgain(const jni_loom::GlobalRef& future, bool success, const std::string& json);
    static int cancelCalls(const jni_loom::GlobalRef& future);
    static int handledInCppCalls(const jni_loom::GlobalRef& future);

private:
    void callVoid(const char* name, const char* signature, ...) const;

    jni_loom::GlobalRef wrapper_;
};

}  // namespace qrx::testing
