// The natives of ConversationImpl: one conversation's fields, collections, limits
// and operations.
#include "jni/ConversationExports.h"

#include <memory>
#include <string>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/connectionState.h"
#include "jni/contexts.h"
#include "jni/converters.h"
#include "jni/listenerLambdas.h"
#include "jni/nativeHandles.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMConversationLimits.h"
#include "messaging/data/IZMMessageDescriptor.h"

namespace chat {

namespace {

using qrx::IZMChannel;
using qrx::LogLevel;

constexpr char kLabel[] = "Channel";
constexpr const char* kComponent = component::kConversation;
// JNI signatures of the listener's success method, matched as text at run time, so the compiler
// cannot catch a mismatch. This one takes nothing and returns void; the count one below takes a
// boxed Long, which, unlike a primitive long, can also be null.
constexpr char kStatusSignature[] = "()V";
constexpr char kCountSignature[] = "(Ljava/lang/Long;)V";
constexpr char kLimitsClass[] = "com/zelkor/conversations/ConversationLimits";
// Three ints, then two lists; a constructor's JNI signature ends in V. nativeGetConversationLimits
// must pass its five arguments in exactly this order and with these types.
constexpr char kLimitsConstructor[] = "(IIILjava/util/List;Ljava/util/List;)V";

qrx::ZLLogLine logLine(LogLevel level) { return qrx::ZLLogLine(qrx::logmodule::kSdk, kComponent, level); }

// Returns void, so a caller with a result can put it before a comma in its return statement: the
// line is logged first, and the null after the comma is what the caller returns.
void logNull(LogLevel level, const char* symbol, const char* piece) {
    logDetectedNull(level, kComponent, symbol, piece);
}

// Goes to the client by way of the conversation's own ChannelContext. The symbol given here is
// this function's, so callers test the result for null and log a line of their own that tells
// which native was running.
ClientContext* getClientContextPtrFromNativeHandle(JNIEnv* env, jobject conversation) {
    return clientContextOfNativeHandle<ChannelContext>(env, conversation, "getClientContextPtrFromNativeHandle",
                                                       kComponent, " detected null channelContext");
}

// A getter's guard (when `method` names the disposal check) and channel; `read`
// makes the result from the channel. Null when either is missing.
template <typename Read>
auto readChannel(JNIEnv* env, jobject thiz, const char* symbol, const char* method, Read read)
    -> decltype(read(std::declval<IZMChannel&>())) {
    // A null method skips the disposal check, as nativeGetAttributes, nativeGetLastMessageDate and
    // nativeGetConversationLimits do. Otherwise the check runs before the handle is read, and a
    // true answer ends the getter with null. The trailing return type takes its type from `read`;
    // with plain auto, the nullptr returns and the final one would deduce different types and not
    // compile.
    if (method && checkDisposed(env, thiz, kLabel, method)) return nullptr;
    auto channel = getChannelPtrFromNativeHandle(env, thiz);
    if (!channel) {
        logNull(LogLevel::Warning, symbol, "channel");
        return nullptr;
    }
    // `read` gets a plain reference and runs to its end before `channel` leaves scope, so it must
    // not keep that reference for later.
    return read(*channel);
}

// The shared path of the string getters: `get` is a pointer to a member of IZMChannel, called on
// the channel that readChannel found. For a disposed object, or one without a channel, the lambda
// never runs and Java gets null.
jstring stringOf(JNIEnv* env, jobject thiz, const char* symbol, const char* method,
                 std::string (IZMChannel::*get)()) {
    return readChannel(env, thiz, symbol, method, [&](IZMChannel& channel) {
        return jni_loom::JavaStringFromStdString(env, (channel.*get)());
    });
}

// The Java constant of an integer field; `debugText`, when given, is logged with the sid first.
jobject enumOf(JNIEnv* env, jobject thiz, const char* symbol, const char* method, int32_t (IZMChannel::*get)(),
               const JavaEnum& enumeration, const char* debugText = nullptr) {
    // The core gives a bare int and fromInt turns it into a constant of `enumeration`. The getters
    // passed here share the type int32_t, so nothing but the caller's choice ties a getter to its
    // enumeration, and a wrong pair would still compile.
    return readChannel(env, thiz, symbol, method, [&](IZMChannel& channel) {
        if (debugText) logLine(LogLevel::Debug) << debugText << channel.getSid() << "|";
        return fromInt(env, enumeration, (channel.*get)());
    });
}

// The last message's descriptor read by `read`; null, after "<symbol> detected null
// message", when the conversation has none.
template <typename Read>
auto lastMessageOf(JNIEnv* env, jobject thiz, const char* symbol, const char* method, Read read) {
    // The lambda spells out its return type because it returns both nullptr and the result of
    // `read`. A null result can come from a missing channel or from a missing message, and the
    // piece named in the warning tells the two apart.
    return readChannel(env, thiz, symbol, method, [&](IZMChannel& channel) -> decltype(read(
                                                      std::declval<const qrx::IZMMessageDescriptor&>())) {
        auto descriptor = channel.getLastMessage();
        if (!descriptor) {
            logNull(LogLevel::Warning, symbol, "message");
            return nullptr;
        }
        return read(*descriptor);
    });
}

// The wrapper of a collection from this conversation's cache; null, after a line
// that tells a disconnected client from a conversation not synchronised yet, when
// the core has none yet.
struct CollectionWords {
    // `method` goes to the disposal check, `debugText` before the sid, and the last two are the
    // alternative warnings. The four share one type, so initialisers in another order would
    // compile and log the wrong text.
    const char* method;
    const char* debugText;
    const char* notSynchronised;
    const char* disconnected;
};

// `get` and `cache` share the Collection type, so the compiler refuses to pair the messages getter
// with the participants cache. Three things are looked up before the core is asked: the context
// that owns the cache, the channel to read, and the client that the wrapper and the connection
// state need. The first one missing is logged by name and ends the call with null.
template <typename Collection>
jobject collectionOf(JNIEnv* env, jobject thiz, const char* symbol, const CollectionWords& words,
                     std::shared_ptr<Collection> (IZMChannel::*get)(), EntityCache<Collection> ChannelContext::*cache) {
    if (checkDisposed(env, thiz, kLabel, words.method)) return nullptr;
    ChannelContext* context = getChannelContextFromNativeHandle(env, thiz);
    if (!context) return logNull(LogLevel::Warning, symbol, "channelContext"), nullptr;
    auto channel = getChannelPtrFromNativeHandle(env, thiz);
    if (!channel) return logNull(LogLevel::Warning, symbol, "channel"), nullptr;
    ClientContext* clientContext = getClientContextPtrFromNativeHandle(env, thiz);
    if (!clientContext) return logNull(LogLevel::Warning, symbol, "clientContext"), nullptr;
    logLine(LogLevel::Debug) << words.debugText << channel->getSid() << "|";
    // The wrapper comes from the conversation's cache, so repeated calls for one core collection
    // share a Java object. While the core returns null the cache is not touched, so nothing is
    // stored for a missing collection and a later call can still succeed.
    if (auto collection = ((*channel).*get)()) return (context->*cache).getOrCreate(collection, clientContext);
    // Read only to choose the warning; the result is null either way. The state can change at any
    // moment, so the line tells how things stand now, which may differ from when the core was
    // asked.
    const bool connected = clientContext->connectionState.load() == connection_state::kConnected;
    logLine(LogLevel::Warning) << (connected ? words.notSynchronised : words.disconnected);
    return nullptr;
}

// An operation whose outcome reaches `listener`: `start` hands the channel and the
// wrapped listener to the core. Without a channel no listener is called.
template <typename Start>
void operate(JNIEnv* env, jobject thiz, const char* symbol, const char* debugText, jobject listener,
             const char* successSignature, Start start) {
    // An error, where the getters only warn: these natives return nothing to Java, so this line is
    // the one sign given here that the operation did not start.
    auto channel = getChannelPtrFromNativeHandle(env, thiz);
    if (!channel) return logNull(LogLevel::Error, symbol, "channel");
    logLine(LogLevel::Debug) << debugText << channel->getSid() << "|";
    // `start` runs right here on the calling thread, and the temporary wrapper lasts until it
    // returns. That is what lets the callers' lambdas capture env and their arguments by
    // reference; a `start` stored and run later would find them gone.
    start(*channel, ChatListenerWrapper(listener, successSignature));
}

// An operation without a value: `call` is the core's, given the argument (if any) and the adapter.
template <typename Call>
void operateWithStatus(JNIEnv* env, jobject thiz, const char* symbol, const char* debugText, const char* operation,
                       jobject listener, Call call) {
    // The lambdas nest: operate finds the channel and wraps the listener, this one turns the
    // wrapper into the core's result callback labelled with `operation`, and `call` picks the core
    // method to run.
    operate(env, thiz, symbol, debugText, listener, kStatusSignature,
            [&](IZMChannel& channel, const ChatListenerWrapper& wrapper) {
                call(channel, successErrorListenerLambda(wrapper, kComponent, operation));
            });
}

void setText(JNIEnv* env, jobject thiz, const char* symbol, const char* debugText, const char* operation,
             jstring text, jobject listener,
             void (IZMChannel::*set)(const std::string&, qrx::ZMResultCallback)) {
    // The text is converted inside the lambda, so only once a channel is found, and before the
    // core's method is entered. It cannot wait for the callback: env belongs to this thread, and
    // the local reference `text` ends with this native call.
    operateWithStatus(env, thiz, symbol, debugText, operation, listener,
                      [&](IZMChannel& channel, qrx::ZMResultCallback callback) {
                          (channel.*set)(jni_loom::JavaToStdString(env, text), std::move(callback));
                      });
}

void runWithStatus(JNIEnv* env, jobject thiz, const char* symbol, const char* debugText, const char* operation,
                   jobject listener, void (IZMChannel::*run)(qrx::ZMResultCallback)) {
    // Serves join, leave and destroy, which take no argument besides the callback and differ only
    // in their log texts and the member pointer `run`.
    operateWithStatus(env, thiz, symbol, debugText, operation, listener,
                      [&](IZMChannel& channel, qrx::ZMResultCallback callback) { (channel.*run)(std::move(callback)); });
}

void count(JNIEnv* env, jobject thiz, const char* symbol, const char* debugText, const char* operation,
           int allowNull, jobject listener, void (IZMChannel::*get)(IZMChannel::CountCallback)) {
    // Goes to operate directly, with the Long signature, because success carries a value here.
    // `allowNull` is passed on untouched, so each native decides how its listener adapter treats a
    // count the core does not have.
    operate(env, thiz, symbol, debugText, listener, kCountSignature,
            [&](IZMChannel& channel, const ChatListenerWrapper& wrapper) {
                (channel.*get)(optionalResultListenerLambda(wrapper, kComponent, operation, allowNull));
            });
}

// Passed as `allowNull` for the message and member counts; the unconsumed count passes kAllowNull
// instead.
constexpr int kZeroWhenAbsent = 0;

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

// JNI finds these functions by name, built from the Java package, class and method, and extern "C"
// keeps that name unmangled. Renaming one side alone breaks the call at run time. __func__ is this
// same long name, so it identifies the native in the log.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getSid(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getSid", &IZMChannel::getSid);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getFriendlyName(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getFriendlyName", &IZMChannel::getFriendlyName);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getUniqueName(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getUniqueName", &IZMChannel::getUniqueName);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetAttributes(JNIEnv* env,
                                                                                            jobject thiz) {
    return stringOf(env, thiz, __func__, nullptr, &IZMChannel::getAttributes);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getCreatedBy(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getCreatedBy", &IZMChannel::getCreatedBy);
}

// The date crosses as the core's own text, with no parsing here. getStateDateUpdatedAsDate is the
// getter that builds a java.util.Date instead.
JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getDateCreated(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getDateCreated", &IZMChannel::getDateCreated);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_getDateUpdated(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getDateUpdated", &IZMChannel::getDateUpdated);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getNotificationLevel(JNIEnv* env,
                                                                                             jobject thiz) {
    return enumOf(env, thiz, __func__, "getNotificationLevel", &IZMChannel::getNotificationLevel,
                  enums::kNotificationLevel);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getStatus(JNIEnv* env, jobject thiz) {
    // The extra text makes enumOf log the sid before the value is read; getNotificationLevel and
    // getState leave it out and log nothing on success.
    return enumOf(env, thiz, __func__, "getStatus", &IZMChannel::getStatus, enums::kConversationStatus,
                  "getStatus for channel sid|");
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getSynchronizationStatus(JNIEnv* env,
                                                                                                 jobject thiz) {
    return enumOf(env, thiz, __func__, "getSynchronizationStatus", &IZMChannel::getSynchronizationStatus,
                  enums::kConversationSynchronizationStatus, "getSynchronizationStatus for channel sid|");
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getState(JNIEnv* env, jobject thiz) {
    return enumOf(env, thiz, __func__, "getState", &IZMChannel::getState, enums::kConversationState);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getStateDateUpdatedAsDate(JNIEnv* env,
                                                                                                  jobject thiz) {
    return readChannel(env, thiz, __func__, "getStateDateUpdatedAsDate", [&](IZMChannel& channel) -> jobject {
        const auto seconds = channel.getStateDateUpdated();
        // A conversation without a state date gives null with no log line, unlike a missing
        // channel, which is a warning.
        if (!seconds) return nullptr;
        // Date takes milliseconds, so 1700000000 seconds becomes 1700000000000. That no longer
        // fits in 32 bits, so the cast to jlong has to come before the multiplication.
        const jlong milliseconds = static_cast<jlong>(*seconds) * 1000;
        return jni_loom::newJavaObject(env, "java/util/Date", "(J)V", milliseconds);
    });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetLastMessageDate(JNIEnv* env,
                                                                                                 jobject thiz) {
    return lastMessageOf(env, thiz, __func__, nullptr, [&](const qrx::IZMMessageDescriptor& message) {
        return jni_loom::JavaStringFromStdString(env, message.getTimestamp());
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_getLastMessageIndex(JNIEnv* env,
                                                                                            jobject thiz) {
    // A boxed Long keeps "no message" apart from the first index: index 0 arrives as a Long of 0,
    // an empty conversation as null. The cast makes the argument a jlong, as the J in the
    // signature demands.
    return lastMessageOf(env, thiz, __func__, "getLastMessageIndex", [&](const qrx::IZMMessageDescriptor& message) {
        return jni_loom::newJavaObject(env, "java/lang/Long", "(J)V", static_cast<jlong>(message.getIndex()));
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetConversationLimits(JNIEnv* env,
                                                                                                    jobject thiz) {
    // Taken outside the lambda on purpose: inside it, __func__ would name the lambda's own call
    // operator, and the warning below would no longer say which native it came from.
    const char* symbol = __func__;
    return readChannel(env, thiz, symbol, nullptr, [&](IZMChannel& channel) -> jobject {
        auto limits = channel.getConversationLimits();
        if (!limits) return logNull(LogLevel::Warning, symbol, "conversationLimits"), nullptr;
        // The jint variables fix the types that the three I's of the signature expect. Count, size
        // and total size share that type, so swapping two of them in the constructor call would go
        // unnoticed by the compiler.
        const jint countLimit = limits->getMediaAttachmentsCountLimit();
        const jint sizeLimit = limits->getMediaAttachmentSizeLimitInMb();
        const jint totalSizeLimit = limits->getMediaAttachmentsTotalSizeLimitInMb();
        jobject bodyTypes = arrayListFromStringList(env, limits->getEmailBodiesAllowedMimeTypes());
        jobject historyTypes = arrayListFromStringList(env, limits->getEmailHistoriesAllowedMimeTypes());
        return jni_loom::newJavaObject(env, kLimitsClass, kLimitsConstructor, countLimit, sizeLimit, totalSizeLimit,
                                       bodyTypes, historyTypes);
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_chatClient(JNIEnv* env, jobject thiz) {
    // Works on the client context, not on the channel, so it repeats the guard and the null check
    // itself in place of readChannel.
    if (checkDisposed(env, thiz, kLabel, "chatClient")) return nullptr;
    ClientContext* clientContext = getClientContextPtrFromNativeHandle(env, thiz);
    if (!clientContext) return logNull(LogLevel::Warning, __func__, "clientContext"), nullptr;
    // The creation thread sets the reference and shutdown drops it, both under this
    // lock; Java gets its own reference to the client object.
    jobject client = nullptr;
    {
        std::lock_guard<std::mutex> lock(clientContext->shutdownMutex);
        // The check and the new local reference must sit under one lock; otherwise shutdown could
        // drop the global reference between them. If it is already gone, `client` stays null and
        // Java gets null without a log line.
        if (clientContext->javaClient) client = env->NewLocalRef(clientContext->javaClient.get());
    }
    return client;
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMessages(JNIEnv* env, jobject thiz) {
    // The disposal check is given the name "getMessages", not that of this native, and unlike some
    // other native-prefixed getters this one does not skip the check.
    static constexpr CollectionWords kWords{"getMessages", "getMessages for channel sid|",
                                            "No messages available, wait for channel synchronization to reach ALL state",
                                            "Chat lib disconnected, no messages available"};
    return collectionOf(env, thiz, __func__, kWords, &IZMChannel::getMessages, &ChannelContext::messagesCache);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMembers(JNIEnv* env, jobject thiz) {
    static constexpr CollectionWords kWords{"getMembers", "getMembers for channel sid|",
                                            "No members available, wait for channel synchronization to reach ALL state",
                                            "Chat lib disconnected, no members available"};
    // The member pointers choose the collection: the core's members pair with participantsCache,
    // since the bindings call them participants.
    return collectionOf(env, thiz, __func__, kWords, &IZMChannel::getMembers, &ChannelContext::participantsCache);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetFriendlyName(JNIEnv* env, jobject thiz,
                                                                                           jstring name,
                                                                                           jobject listener) {
    setText(env, thiz, __func__, "Update name for channel sid|", "update channel name", name, listener,
            &IZMChannel::setFriendlyName);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetUniqueName(JNIEnv* env, jobject thiz,
                                                                                         jstring uniqueName,
                                                                                         jobject listener) {
    setText(env, thiz, __func__, "Update unique name for channel sid|", "update channel unique name", uniqueName,
            listener, &IZMChannel::setUniqueName);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetAttributes(JNIEnv* env, jobject thiz,
                                                                                         jstring attributes,
                                                                                         jobject listener) {
    setText(env, thiz, __func__, "Update attributes name for channel sid|", "update channel attributes", attributes,
            listener, &IZMChannel::setAttributes);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeSetNotificationLevel(JNIEnv* env,
                                                                                                jobject thiz,
                                                                                                jobject level,
                                                                                                jobject listener) {
    operateWithStatus(env, thiz, __func__, "Update notification level for channel sid|",
                      "update channel notification level", listener,
                      [&](IZMChannel& channel, qrx::ZMResultCallback callback) {
                          // The Java constant is turned into the core's value within this call,
                          // while env and `level` are usable; the core receives the plain value
                          // and the callback.
                          channel.setNotificationLevel(notificationLevelValue(env, level), std::move(callback));
                      });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeJoin(JNIEnv* env, jobject thiz,
                                                                                jobject listener) {
    runWithStatus(env, thiz, __func__, "Joining channel sid|", "join channel", listener, &IZMChannel::join);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeLeave(JNIEnv* env, jobject thiz,
                                                                                 jobject listener) {
    runWithStatus(env, thiz, __func__, "Leaving channel sid|", "leave channel", listener, &IZMChannel::leave);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeDestroy(JNIEnv* env, jobject thiz,
                                                                                   jobject listener) {
    // Asks the core to destroy the conversation itself and reports the outcome to the listener.
    // The native context behind the Java object is left in place; releasing that is the work of
    // nativeDispose.
    runWithStatus(env, thiz, __func__, "Destroying channel sid|", "destroy channel", listener, &IZMChannel::destroy);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMessagesCount(JNIEnv* env,
                                                                                            jobject thiz,
                                                                                            jobject listener) {
    count(env, thiz, __func__, "getMessagesCount channel sid|", "getMessagesCount", kZeroWhenAbsent, listener,
          &IZMChannel::getMessagesCount);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetUnconsumedMessagesCount(
    JNIEnv* env, jobject thiz, jobject listener) {
    // The one count that passes kAllowNull, so its adapter is told to treat a missing count
    // differently from the two others.
    count(env, thiz, __func__, "getUnconsumedMessagesCount channel sid|", "getUnconsumedMessagesCount", kAllowNull,
          listener, &IZMChannel::getUnconsumedMessagesCount);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeGetMembersCount(JNIEnv* env, jobject thiz,
                                                                                           jobject listener) {
    count(env, thiz, __func__, "getMembersCount channel sid|", "getMembersCount", kZeroWhenAbsent, listener,
          &IZMChannel::getMembersCount);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_typing(JNIEnv* env, jobject thiz) {
    // Takes no listener, so it does not go through operate and makes its own disposal check. A
    // missing channel is only logged, and Java learns nothing of the outcome.
    if (checkDisposed(env, thiz, kLabel, "typing")) return;
    auto channel = getChannelPtrFromNativeHandle(env, thiz);
    if (!channel) return logNull(LogLevel::Error, __func__, "channel");
    channel->typing();
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_ConversationImpl_nativeDispose(JNIEnv* env, jobject thiz) {
    // Disposes the wrappers of its messages and collections, then lets the channel go.
    deleteContext(getChannelContextFromNativeHandle(env, thiz), kComponent, __func__);
}

}  // extern "C"
