// The natives of MessageImpl: one message's fields, media, delivery summary and
// receipts, its edits, and the objects it leads to.
#include "jni/MessageExports.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ZLLogLine.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/converters.h"
#include "jni/listenerLambdas.h"
#include "jni/messageWrappers.h"
#include "jni/nativeHandles.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"
#include "messaging/data/IZMAggregatedDelivery.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMDeliveryReceipt.h"
#include "messaging/data/IZMMedia.h"
#include "messaging/data/IZMessage.h"

namespace chat {

namespace {

using qrx::IZMessage;
using qrx::LogLevel;

// Names the object in the disposal check that readMessage makes.
constexpr char kLabel[] = "Message";
constexpr const char* kComponent = component::kMessage;
// Edits answer with success alone, so the listener's method takes no argument.
constexpr char kStatusSignature[] = "()V";
// The receipts travel as an ArrayList, so the typed method takes a List.
constexpr char kReceiptsSignature[] = "(Ljava/util/List;)V";
constexpr char kMediaClass[] = "com/zelkor/conversations/MessageImpl$MediaImpl";
// The owning message, then sid, content type, category and filename, then the size as a long.
// javaMediaOf must pass them in this order: four neighbours are all Strings, so a swap would go
// unnoticed by the VM.
constexpr char kMediaConstructor[] =
    "(Lcom/zelkor/conversations/MessageImpl;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
    "Ljava/lang/String;J)V";
constexpr char kAggregatedClass[] = "com/zelkor/conversations/AggregatedDeliveryReceipt";
// The total, then five amounts of one type: read, undelivered, delivered, failed, sent. Only the
// order tells them apart, so nativeGetAggregatedDelivery has to keep to it.
constexpr char kAggregatedConstructor[] =
    "(ILcom/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount;"
    "Lcom/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount;"
    "Lcom/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount;"
    "Lcom/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount;"
    "Lcom/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount;)V";
constexpr char kReceiptClass[] = "com/zelkor/conversations/DetailedDeliveryReceipt";
// Five sids, the status, the error code, then the created and the updated date. javaReceiptOf
// lists its arguments in the same order.
constexpr char kReceiptConstructor[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
    "Lcom/zelkor/conversations/DetailedDeliveryReceipt$DeliveryStatus;ILjava/util/Date;Ljava/util/Date;)V";
// Answers for a disposed or absent message as well as for a message without an index. Zero would
// not do, since it can be an index.
constexpr jlong kNoIndex = -1;

void logNull(LogLevel level, const char* symbol, const char* piece) {
    logDetectedNull(level, kComponent, symbol, piece);
}

// The client is reached through the message's own context. The result can be null, and callers
// check it before use.
ClientContext* getClientContextPtrFromNativeHandle(JNIEnv* env, jobject message) {
    return clientContextOfNativeHandle<MessageContext>(env, message, "getClientContextPtrFromNativeHandle", kComponent,
                                                       " detected null messageContext");
}

// A getter's guard (when `method` names the disposal check) and message; `read`
// makes the result from the message. `missing` when either is absent.
template <typename Result, typename Read>
Result readMessage(JNIEnv* env, jobject thiz, const char* symbol, const char* method, Result missing, Read read) {
    // The disposal check comes before the handle is read. Exports that pass a null method skip it
    // and start with the message lookup.
    if (method && checkDisposed(env, thiz, kLabel, method)) return missing;
    auto message = getMessagePtrFromNativeHandle(env, thiz);
    if (!message) {
        logNull(LogLevel::Warning, symbol, "message");
        return missing;
    }
    // Reached only with a message present, so the readers passed in need no null check for it.
    // They run before this function returns and may therefore capture their caller's locals by
    // reference.
    return read(*message);
}

// A getter that also needs the client context.
template <typename Read>
jobject readWithClient(JNIEnv* env, jobject thiz, const char* symbol, const char* method, Read read) {
    // Builds on readMessage, so the checks run in a fixed order: disposal, message, client. The
    // first one to fail decides what is logged, and the result is null in each case.
    return readMessage<jobject>(env, thiz, symbol, method, nullptr, [&](IZMessage& message) -> jobject {
        ClientContext* client = getClientContextPtrFromNativeHandle(env, thiz);
        // logNull returns nothing, so the comma lets one statement log and then yield null.
        if (!client) return logNull(LogLevel::Warning, symbol, "clientContext"), nullptr;
        return read(message, *client);
    });
}

jstring stringOf(JNIEnv* env, jobject thiz, const char* symbol, const char* method,
                 std::string (IZMessage::*get)() const) {
    // Result is spelled out because a bare nullptr would not tell the template that a jstring is
    // meant. An empty text is passed on as text here, unlike in nonEmptyStringOf.
    return readMessage<jstring>(env, thiz, symbol, method, nullptr, [&](IZMessage& message) {
        return jni_loom::JavaStringFromStdString(env, (message.*get)());
    });
}

// An empty text is no value.
jstring nonEmptyStringOf(JNIEnv* env, jobject thiz, const char* symbol, const char* method,
                         std::string (IZMessage::*get)() const) {
    return readMessage<jstring>(env, thiz, symbol, method, nullptr, [&](IZMessage& message) -> jstring {
        // The getter returns by value, so one call serves both the test and the conversion.
        const std::string text = (message.*get)();
        return text.empty() ? nullptr : jni_loom::JavaStringFromStdString(env, text);
    });
}

// An absent text is null, a present one (also empty) a String.
jstring optionalStringOf(JNIEnv* env, jobject thiz, const char* symbol,
                         qrx::optional<std::string> (IZMessage::*get)() const) {
    // The first null is the method name, which skips the disposal check; the second is the answer
    // without a message.
    return readMessage<jstring>(env, thiz, symbol, nullptr, nullptr, [&](IZMessage& message) -> jstring {
        const auto text = (message.*get)();
        return text ? jni_loom::JavaStringFromStdString(env, *text) : nullptr;
    });
}

// Shared by the body and the attributes edit. The member pointer picks the setter, and the
// operation text goes to the callback that reports the outcome.
void setText(JNIEnv* env, jobject thiz, const char* symbol, const char* operation, jstring text, jobject listener,
             void (IZMessage::*set)(const std::string&, qrx::ZMResultCallback)) {
    auto message = getMessagePtrFromNativeHandle(env, thiz);
    // This ends before the wrapper is made, so a missing message shows up in the log and not at
    // the listener.
    if (!message) return logNull(LogLevel::Error, symbol, "message");
    // The setter reports through a callback that may run after this native has returned, when the
    // local reference to the listener is no longer valid. The callback is therefore given the
    // wrapper, not the raw reference.
    ChatListenerWrapper wrapper(listener, kStatusSignature);
    ((*message).*set)(jni_loom::JavaToStdString(env, text), successErrorListenerLambda(wrapper, kComponent, operation));
}

jstring javaStringOrNull(JNIEnv* env, const qrx::optional<std::string>& text) {
    return text ? jni_loom::JavaStringFromStdString(env, *text) : nullptr;
}

// Seconds since 1970 as a Date; null without a time.
jobject javaDateOf(JNIEnv* env, const qrx::optional<int64_t>& seconds) {
    // Tests for presence, not for zero: a present 0 still makes a Date, that of the epoch.
    if (!seconds) return nullptr;
    // Date counts in milliseconds, so 90 seconds become 90000. The product is formed in 64 bits,
    // since present-day times in milliseconds do not fit in 32.
    const jlong milliseconds = static_cast<jlong>(*seconds) * 1000;
    return jni_loom::newJavaObject(env, "java/util/Date", "(J)V", milliseconds);
}

// Deletes the local references it is given, on the way out.
class LocalRefs {
public:
    explicit LocalRefs(JNIEnv* env) : env_(env) {}
    ~LocalRefs() {
        // Entries may be null, as for a media without a filename; DeleteLocalRef does nothing with
        // those. It is also one of the calls JNI permits while an exception is pending, so this
        // may run then too.
        for (jobject ref : refs_) env_->DeleteLocalRef(ref);
    }
    template <typename Ref>
    Ref keep(Ref ref) {
        // Hands back the same reference, so a call can be wrapped in place as an argument. The
        // reference stays valid until the owning scope ends, which is after the constructor call
        // that uses it.
        refs_.push_back(ref);
        return ref;
    }

private:
    // Belongs to one thread, so an instance must be destroyed on the thread that made it.
    JNIEnv* env_;
    std::vector<jobject> refs_;
};

// The message reference belongs to the caller and is not put into refs. The new object is not
// either, as it is the result.
jobject javaMediaOf(JNIEnv* env, jobject message, const qrx::IZMMedia& media) {
    LocalRefs refs(env);
    // The size is read without sign: it never reaches Java negative.
    const jlong size = static_cast<jlong>(static_cast<uint32_t>(media.getSize()));
    // The size has to be a jlong to match the J in the signature. A 32-bit size with all bits set
    // arrives as 4294967295, not as -1. The order in which the arguments are evaluated does not
    // matter, because keep just collects them.
    return jni_loom::newJavaObject(env, kMediaClass, kMediaConstructor, message,
                                   refs.keep(jni_loom::JavaStringFromStdString(env, media.getSid())),
                                   refs.keep(jni_loom::JavaStringFromStdString(env, media.getContentType())),
                                   refs.keep(jni_loom::JavaStringFromStdString(env, media.getCategory())),
                                   refs.keep(javaStringOrNull(env, media.getFilename())), size);
}

// Makes up to eight temporary objects per receipt and drops them on return. A long list of
// receipts would otherwise fill the local reference table.
jobject javaReceiptOf(JNIEnv* env, const qrx::IZMDeliveryReceipt& receipt) {
    LocalRefs refs(env);
    jobject sid = refs.keep(jni_loom::JavaStringFromStdString(env, receipt.getSid()));
    jobject messageSid = refs.keep(jni_loom::JavaStringFromStdString(env, receipt.getMessageSid()));
    jobject conversationSid = refs.keep(jni_loom::JavaStringFromStdString(env, receipt.getConversationSid()));
    jobject channelMessageSid = refs.keep(jni_loom::JavaStringFromStdString(env, receipt.getChannelMessageSid()));
    jobject participantSid = refs.keep(jni_loom::JavaStringFromStdString(env, receipt.getParticipantSid()));
    jobject status = refs.keep(fromInt(env, enums::kDeliveryStatus, receipt.getStatus()));
    const jint errorCode = static_cast<jint>(receipt.getErrorCode());
    jobject created = refs.keep(javaDateOf(env, receipt.getDateCreated()));
    jobject updated = refs.keep(javaDateOf(env, receipt.getDateUpdated()));
    // The temporaries are released after this call has returned; by then the new receipt holds
    // what it needs, and its own reference goes to the caller.
    return jni_loom::newJavaObject(env, kReceiptClass, kReceiptConstructor, sid, messageSid, conversationSid,
                                   channelMessageSid, participantSid, status, errorCode, created, updated);
}

// A new ArrayList of one new object per element, each local reference dropped once added.
template <typename Container, typename Make>
jobject arrayListOfNewObjects(JNIEnv* env, const Container& container, Make make) {
    jobject list = jni_loom::newJavaObject(env, "java/util/ArrayList", "()V");
    // Looked up once for the whole list, not per element. The Z in the signature is add's boolean
    // result, which is why CallBooleanMethod is used below.
    jmethodID add =
        jni_loom::GetMethodID(env, jni_loom::FindClass("java/util/ArrayList"), "add", "(Ljava/lang/Object;)Z");
    for (const auto& element : container) {
        // Null elements are left out, so the list can be shorter than the container: three
        // elements with one null give a list of two.
        if (!element) continue;
        jobject object = make(*element);
        env->CallBooleanMethod(list, add, object);
        // Checked straight after the call, because most JNI functions must not be called with an
        // exception pending.
        JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to call ArrayList.add";
        // The list keeps the object alive from here on. Dropping the local reference holds their
        // number steady however many elements there are.
        env->DeleteLocalRef(object);
    }
    return list;
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getSid(JNIEnv* env, jobject thiz) {
    // The text names the method for the disposal check, while __func__ names the export in the
    // log.
    return stringOf(env, thiz, __func__, "getSid", &IZMessage::getSid);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getAuthor(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getAuthor", &IZMessage::getAuthor);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getDateCreated(JNIEnv* env, jobject thiz) {
    // The message's dates cross as text, unlike those of a receipt, which become Date objects.
    return stringOf(env, thiz, __func__, "getDateCreated", &IZMessage::getDateCreated);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getDateUpdated(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, "getDateUpdated", &IZMessage::getDateUpdated);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_getLastUpdatedBy(JNIEnv* env, jobject thiz) {
    // A message without a last editor gives an empty text natively and null in Java.
    return nonEmptyStringOf(env, thiz, __func__, "getLastUpdatedBy", &IZMessage::getLastUpdatedBy);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMessageBody(JNIEnv* env, jobject thiz) {
    // No method name is given, so this read makes no disposal check of its own. The attributes
    // getter does the same.
    return stringOf(env, thiz, __func__, nullptr, &IZMessage::getBody);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeUpdateMessageBody(JNIEnv* env, jobject thiz,
                                                                                         jstring body,
                                                                                         jobject listener) {
    setText(env, thiz, __func__, "set message body", body, listener, &IZMessage::setBody);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetChannelSid(JNIEnv* env, jobject thiz) {
    return readMessage<jstring>(env, thiz, __func__, "getChannelSid", nullptr, [&](IZMessage& message) -> jstring {
        auto channel = message.getChannel();
        // A message without a channel answers null and logs nothing, unlike a missing message.
        return channel ? jni_loom::JavaStringFromStdString(env, channel->getSid()) : nullptr;
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetChannel(JNIEnv* env, jobject thiz) {
    return readWithClient(env, thiz, __func__, "getChannel", [&](IZMessage& message, ClientContext& client) {
        // The wrapper comes from the client's cache and is not built here, which is why the client
        // is needed as well as the message.
        return client.conversationCache.getOrCreate(message.getChannel(), &client);
    });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMemberSid(JNIEnv* env, jobject thiz) {
    return nonEmptyStringOf(env, thiz, __func__, "getMemberSid", &IZMessage::getMemberSid);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMember(JNIEnv* env, jobject thiz) {
    return readWithClient(env, thiz, __func__, "getMember", [&](IZMessage& message, ClientContext& client) {
        return client.participantCache.getOrCreate(message.getMember(), &client);
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_getMessages(JNIEnv* env, jobject thiz) {
    // Taken here because inside the lambda __func__ would name the lambda's call operator, not
    // this export.
    const char* symbol = __func__;
    return readWithClient(env, thiz, symbol, "getMessages", [&](IZMessage& message, ClientContext& client) -> jobject {
        // The cache of Messages wrappers belongs to the conversation's context, not to the client,
        // so that context has to be found first.
        ChannelContext* conversation = channelContextOf(env, client, message.getChannel(), kComponent);
        if (!conversation) return logNull(LogLevel::Warning, symbol, "channelContext"), nullptr;
        return conversation->messagesCache.getOrCreate(message.getMessages(), &client);
    });
}

JNIEXPORT jlong JNICALL Java_com_zelkor_conversations_MessageImpl_getMessageIndex(JNIEnv* env, jobject thiz) {
    return readMessage<jlong>(env, thiz, __func__, "getMessageIndex", kNoIndex, [](IZMessage& message) {
        int64_t index = kNoIndex;
        // The index comes back through the argument and the return value says whether there is
        // one. A true answer with index 0 gives 0; a false one gives -1, whatever the argument
        // then holds.
        return message.getMessageIndex(index) ? static_cast<jlong>(index) : kNoIndex;
    });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetAttributes(JNIEnv* env, jobject thiz) {
    return stringOf(env, thiz, __func__, nullptr, &IZMessage::getAttributes);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeUpdateAttributes(JNIEnv* env, jobject thiz,
                                                                                        jstring attributes,
                                                                                        jobject listener) {
    setText(env, thiz, __func__, "set message attributes", attributes, listener, &IZMessage::setAttributes);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeDispose(JNIEnv* env, jobject thiz) {
    // Takes the context itself, not the message in it. Other natives reach the client through this
    // context, so disposal has to come after their last use of the handle.
    deleteContext(getMessageContextFromNativeHandle(env, thiz), kComponent, __func__);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetAggregatedDelivery(JNIEnv* env,
                                                                                                jobject thiz) {
    const char* symbol = __func__;
    return readMessage<jobject>(env, thiz, symbol, nullptr, nullptr, [&](IZMessage& message) -> jobject {
        auto delivery = message.getAggregatedDelivery();
        // A message can lack a summary; that is logged at warning level and answered with null.
        if (!delivery) return logNull(LogLevel::Warning, symbol, "aggregatedDelivery"), nullptr;
        // Turns a native amount into its Java enum object. The references made here are left to
        // the VM, which frees them when the native returns.
        const auto amount = [&](qrx::ZMDeliveryAmount value) { return fromInt(env, enums::kDeliveryAmount, value); };
        return jni_loom::newJavaObject(env, kAggregatedClass, kAggregatedConstructor,
                                       static_cast<jint>(delivery->getTotal()), amount(delivery->getRead()),
                                       amount(delivery->getUndelivered()), amount(delivery->getDelivered()),
                                       amount(delivery->getFailed()), amount(delivery->getSent()));
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetDetailedDeliveryReceiptList(
    JNIEnv* env, jobject thiz, jobject listener) {
    auto message = getMessagePtrFromNativeHandle(env, thiz);
    if (!message) return logNull(LogLevel::Error, __func__, "message");
    ChatListenerWrapper wrapper(listener, kReceiptsSignature);
    // The wrapper is captured by value because the answer may come after this native has returned.
    // The outer env is not captured: a JNIEnv is valid only on its own thread, and the callback
    // may run on another.
    message->getDeliveryReceipts([wrapper](std::shared_ptr<qrx::IZMResult> result, IZMessage::Receipts receipts) {
        // Provides the environment for the current thread and bounds the references made below. On
        // a native thread there is no return to Java that would free them.
        jni_loom::LocalFrame frame;
        JNIEnv* jni = frame.env();
        // A missing result counts as a failure, and the receipts are then not looked at.
        if (!result || !result->isSuccessful()) return wrapper.callOnError(jni, result);
        wrapper.callOnSuccess(arrayListOfNewObjects(
            jni, receipts, [jni](const qrx::IZMDeliveryReceipt& receipt) { return javaReceiptOf(jni, receipt); }));
    });
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetMediaByCategories(
    JNIEnv* env, jobject thiz, jobjectArray categories) {
    return readMessage<jobject>(env, thiz, __func__, nullptr, nullptr, [&](IZMessage& message) {
        std::set<std::string> names;
        // A null array reads as an empty one, so the request goes on with no names.
        const jsize count = categories ? env->GetArrayLength(categories) : 0;
        for (jsize i = 0; i < count; ++i) {
            auto name = static_cast<jstring>(env->GetObjectArrayElement(categories, i));
            // A set drops repeated categories: three entries with two alike ask for two.
            names.insert(jni_loom::JavaToStdString(env, name));
            // Released in each round, so a long array does not pile up local references.
            env->DeleteLocalRef(name);
        }
        const auto medias = message.getMediaByCategories(names);
        // thiz goes to each new media object as its owning message.
        return arrayListOfNewObjects(env, medias,
                                     [&](const qrx::IZMMedia& media) { return javaMediaOf(env, thiz, media); });
    });
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetSubject(JNIEnv* env, jobject thiz) {
    // Null and an empty subject stay distinct in Java; the content sid is treated alike.
    return optionalStringOf(env, thiz, __func__, &IZMessage::getSubject);
}

JNIEXPORT jstring JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetContentSid(JNIEnv* env, jobject thiz) {
    return optionalStringOf(env, thiz, __func__, &IZMessage::getContentSid);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_MessageImpl_nativeGetConversationsClient(JNIEnv* env,
                                                                                                 jobject thiz) {
    // Needs the client alone, so it goes round readMessage: there is no disposal check, and the
    // message itself is not asked for.
    ClientContext* client = getClientContextPtrFromNativeHandle(env, thiz);
    if (!client) return logNull(LogLevel::Warning, __func__, "clientContext"), nullptr;
    return javaClientOf(env, *client);
}

}  // extern "C"
