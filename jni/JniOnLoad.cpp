/*
 * Sets up and tears down the native side of the bindings, and passes the Java log level on.
 * Loading makes sure a logger is active, gives the VM to jni_loom, and then has jni_loom load the
 * listed Java classes. That order counts: the environment that the class loading uses is asked for
 * after jni_loom has received the VM. Unloading goes the other way, with class references freed
 * before the loggers are dropped.
 */
#include "jni/JniOnLoad.h"

#include <vector>

#include "foundation/Logger.h"
#include "foundation/ZLLogLine.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/jni_loom.h"

namespace chat {

// The length is part of the type here and in the header, so adding a class means changing both. A
// length above the number of names would leave null pointers at the end, and JNI_OnLoad builds a
// std::string from each entry. Nested classes are written with a dollar sign, as JNI class lookup
// expects.
const std::array<const char*, 45> kJavaClassNames = {
    "java/lang/IllegalStateException",
    "com/zelkor/conversations/Conversation",
    "com/zelkor/conversations/Conversation$ConversationState",
    "com/zelkor/conversations/Conversation$ConversationStatus",
    "com/zelkor/conversations/Conversation$NotificationLevel",
    "com/zelkor/conversations/Conversation$SynchronizationStatus",
    "com/zelkor/conversations/Conversation$UpdateReason",
    "com/zelkor/conversations/ConversationImpl",
    "com/zelkor/conversations/ConversationImpl$ConversationListenerForwarder",
    "com/zelkor/conversations/ConversationListener",
    "com/zelkor/conversations/Conversations",
    "com/zelkor/conversations/ConversationsClient$SynchronizationStatus",
    "com/zelkor/conversations/ConversationsClient$ConnectionState",
    "com/zelkor/conversations/ConversationsClientImpl$MediaSettings",
    "com/zelkor/conversations/ConversationsClientImpl$ClientMetadata",
    "com/zelkor/conversations/Participant",
    "com/zelkor/conversations/Participant$UpdateReason",
    "com/zelkor/conversations/ParticipantImpl",
    "com/zelkor/conversations/Participants",
    "com/zelkor/conversations/Message",
    "com/zelkor/conversations/Message$UpdateReason",
    "com/zelkor/conversations/MessageImpl",
    "com/zelkor/conversations/MessageImpl$MediaImpl",
    "com/zelkor/conversations/AggregatedDeliveryReceipt",
    "com/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount",
    "com/zelkor/conversations/DetailedDeliveryReceipt",
    "com/zelkor/conversations/DetailedDeliveryReceipt$DeliveryStatus",
    "com/zelkor/conversations/Messages",
    "com/zelkor/conversations/User",
    "com/zelkor/conversations/User$UpdateReason",
    "com/zelkor/conversations/UserImpl",
    "com/zelkor/conversations/Users",
    "com/zelkor/conversations/ConversationLimits",
    "java/io/InputStream",
    "java/io/OutputStream",
    "java/util/Date",
    "java/util/HashSet",
    "com/zelkor/util/ErrorInfo",
    "com/zelkor/util/ErrorReason",
    "com/zelkor/plexwire/client/AuthData",
    "com/zelkor/plexwire/client/ClientMetadata",
    "com/zelkor/plexwire/util/HttpRequest",
    "com/zelkor/plexwire/util/MultiMap",
    "com/zelkor/conversations/plexwire/JniFuture",
    "com/zelkor/conversations/plexwire/PlexwireWrapper",
};

namespace {
constexpr char kComponent[] = "JNI";
}

}  // namespace chat

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    // A second load must meet jni_loom's refusal, not an exception thrown into the VM.
    if (!qrx::details::activeLogger()) qrx::installLogger();
    qrx::ZLLogLine(qrx::logmodule::kSdk, chat::kComponent, qrx::LogLevel::Debug) << "OnLoad()";
    // Must come before GetEnv and the class loading below. The value is kept as the answer to the
    // VM, which takes the return of JNI_OnLoad as the JNI version the library needs.
    const jint version = jni_loom::InitGlobalJniVariables(vm);
    const std::vector<std::string> names(chat::kJavaClassNames.begin(), chat::kJavaClassNames.end());
    if (JNIEnv* env = jni_loom::GetEnv()) {
        // Room for a local reference per class (and jni_loom's own) until the frame goes.
        jni_loom::LocalFrame frame(env, static_cast<jint>(names.size()) + 8);
        // With 45 names the frame is asked for 53 references. It closes at the end of this block,
        // after the loading is done.
        jni_loom::LoadGlobalClassReferenceHolder(names);
    } else {
        // Without an environment there is no frame to open, but the names are still handed over.
        jni_loom::LoadGlobalClassReferenceHolder(names);
    }
    return version;
}

JNIEXPORT void JNICALL JNI_Unload() {
    // Logged first, while the loggers are still there.
    qrx::ZLLogLine(qrx::logmodule::kSdk, chat::kComponent, qrx::LogLevel::Debug) << "Unload()";
    jni_loom::FreeGlobalClassReferenceHolder();
    qrx::dropLoggers();
}

// One Java level drives two switches. Level 2 turns jni_loom's lines on and 5 turns them off; 9
// turns them off as well, yet leaves the native level alone.
JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationsClientImpl_nativeSetLogLevel(JNIEnv*, jclass,
                                                                                             jint level) {
    // VERBOSE and DEBUG also switch on jni_loom's own lines.
    jni_loom::setDebugLogging(level == 2 || level == 3);
    // Java has no level outside 0..8: such a call leaves the level as it is.
    if (auto native = qrx::logLevelForJavaIndex(level)) qrx::setLogLevel(*native);
}

}  // extern "C"
