// The natives of Messages: send, remove and page one conversation's messages,
// fetch one by index, and report and read the user's read position.
#include "jni/MessagesExports.h"

#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/ZMessageOptions.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/converters.h"
#include "jni/listenerLambdas.h"
#include "jni/messageWrappers.h"
#include "jni/nativeHandles.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/newJavaObject.h"
#include "jni_loom/strings.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/IZMessages.h"

namespace chat {

namespace {

using qrx::IZMessage;
using qrx::IZMessages;
using qrx::LogLevel;
using MessageList = std::list<std::shared_ptr<IZMessage>>;

constexpr const char* kComponent = component::kMessages;
// The argument is the public Message interface, although the native side passes a concrete wrapper
// object.
constexpr char kMessageSignature[] = "(Lcom/zelkor/conversations/Message;)V";
constexpr char kStatusSignature[] = "()V";
constexpr char kListSignature[] = "(Ljava/util/List;)V";
// The count travels as a Long object, so the typed method takes one.
constexpr char kCountSignature[] = "(Ljava/lang/Long;)V";
constexpr char kStringGetter[] = "()Ljava/lang/String;";

constexpr jint kByIndexCode = -4;
constexpr char kByIndexMessage[] = "Could not retrieve Message by index";
constexpr jint kAlreadyBeyondCode = 0;
constexpr char kAlreadyBeyondMessage[] = "Consumption index already beyond requested index";
// Used by the exports that set or advance the position. The one that clears it passes kAllowNull
// in its place.
constexpr int kZeroWhenAbsent = 0;
// Below the range of real indexes, so that 0 can stand for the first message.
constexpr int64_t kNoIndex = -1;

qrx::ZLLogLine logLine(LogLevel level) { return qrx::ZLLogLine(qrx::logmodule::kSdk, kComponent, level); }

// The values are steps to be ordered by the caller, because that order decides which missing piece
// is reported.
enum class Piece { Collection, Client, Conversation };

// What an export works with, read in its own order of pieces.
struct Pieces {
    // Shared, so the collection stays alive while an export works with it.
    std::shared_ptr<IZMessages> messages;
    // Neither this nor the conversation is owned here, and nothing in Pieces frees them.
    ClientContext* client = nullptr;
    ChannelContext* conversation = nullptr;
    // Set last, after all the requested pieces have been found. Callers test this and not the
    // single pointers, since pieces they did not ask for stay null.
    bool complete = false;
};

// The pieces in the order given; the first missing one ends the reading after
// "<symbol> detected null <piece>" at the given level. The conversation
// context comes after the collection and the client.
Pieces readPieces(JNIEnv* env, jobject thiz, const char* symbol, LogLevel level, std::initializer_list<Piece> order) {
    Pieces pieces;
    for (Piece piece : order) {
        // Starts out null in each round, so a piece that was found leaves nothing to report.
        const char* missing = nullptr;
        switch (piece) {
            case Piece::Collection:
                pieces.messages = getMessagesPtrFromNativeHandle(env, thiz);
                if (!pieces.messages) missing = "messages";
                break;
            case Piece::Client:
                pieces.client = clientContextOfNativeHandle<MessagesContext>(
                    env, thiz, "getClientContextPtrFromNativeHandle", kComponent, " detected null messagesContext");
                if (!pieces.client) missing = "clientContext";
                break;
            case Piece::Conversation:
                // Dereferences the client and the collection, so both must stand earlier in the
                // order. Either may come first; a list that starts with Conversation would follow
                // a null pointer.
                pieces.conversation = channelContextOf(env, *pieces.client, pieces.messages->getChannel(), kComponent);
                if (!pieces.conversation) missing = "channelContext";
                break;
        }
        if (missing) {
            logDetectedNull(level, kComponent, symbol, missing);
            // Answers with a fresh, empty record, not with what was read so far. For the order
            // client, collection, a missing collection also drops the client already found.
            return {};
        }
    }
    pieces.complete = true;
    return pieces;
}

// A text getter of the options object; a null string is absent.
qrx::optional<std::string> optionalText(JNIEnv* env, const jni_loom::GlobalRef& options, const char* getter) {
    // The answer is a local reference that this function has to release, after its text has been
    // copied.
    auto text = options.call<jstring>(getter, kStringGetter);
    if (!text) return std::nullopt;
    std::string value = jni_loom::JavaToStdString(env, text);
    // Released at once, since readOptions calls this five times in a row.
    env->DeleteLocalRef(text);
    return value;
}

// A null options object reads as one whose getters all answer null.
qrx::ZMessageOptions readOptions(JNIEnv* env, jobject javaOptions) {
    // Starts with the defaults of the record, which are also the answer for null options.
    qrx::ZMessageOptions record;
    if (!javaOptions) return record;
    jni_loom::GlobalRef options(javaOptions);
    // Body and attributes are plain strings in the record, so an absent one becomes empty text.
    // The three after them stay optional, which keeps absent apart from empty.
    record.body = optionalText(env, options, "getBody").value_or("");
    record.attributes = optionalText(env, options, "getAttributesAsString").value_or("");
    record.subject = optionalText(env, options, "getSubject");
    record.contentSid = optionalText(env, options, "getContentSid");
    record.contentVariables = optionalText(env, options, "getContentVariablesAsString");
    auto sids = options.call<jobjectArray>("getMediaSids", "()[Ljava/lang/String;");
    // Null means no media and leaves the list empty.
    if (sids) {
        const jsize count = env->GetArrayLength(sids);
        for (jsize i = 0; i < count; ++i) {
            auto sid = static_cast<jstring>(env->GetObjectArrayElement(sids, i));
            // Order and repeats are kept as Java gave them, unlike the category names of a
            // message, which go into a set.
            record.mediaSids.push_back(jni_loom::JavaToStdString(env, sid));
            // Dropped per element, so the number of live references does not grow with the array.
            env->DeleteLocalRef(sid);
        }
        env->DeleteLocalRef(sids);
    }
    return record;
}

// The answer of a page: the list of wrappers, or the result's error.
auto pageAnswer(ClientContext& client, const ChatListenerWrapper& wrapper) {
    // The answer may come long after the export has returned. The lambda therefore captures just
    // the wrapper, and gets the environment and the client context as arguments when it is called.
    return whileClientLives(
        client, [wrapper](JNIEnv* env, ClientContext& context, const std::shared_ptr<qrx::IZMResult>& result,
                          const MessageList& messages) {
            // A missing result is treated like a failed one, and the messages are not touched
            // then.
            if (result && result->isSuccessful()) {
                logLine(LogLevel::Debug) << "Messages loaded successfully";
                wrapper.callOnSuccess(arrayListFromMessagesList(env, context, messages, kComponent));
            } else {
                logLine(LogLevel::Debug) << "Messages loading failed";
                wrapper.callOnError(env, result);
            }
        });
}

// A page export: `request` hands the collection and the answer to the core.
template <typename Request>
void page(JNIEnv* env, jobject thiz, const char* symbol, jobject listener, Request request) {
    // The client is read first, so with both missing it is the client that gets logged. If either
    // is absent the request is not made and the listener is not called.
    auto pieces = readPieces(env, thiz, symbol, LogLevel::Error, {Piece::Client, Piece::Collection});
    if (!pieces.complete) return;
    // The reference to the collection holds for the length of this call; what must last until the
    // answer travels in the answer itself.
    request(*pieces.messages, pageAnswer(*pieces.client, ChatListenerWrapper(listener, kListSignature)));
}

// Brings negative indexes up to the first message: -5 becomes 0, while 7 stays 7.
int64_t atLeastZero(jlong index) { return index < 0 ? 0 : index; }
// Tested while still signed: cast directly, -1 would ask for 4294967295 messages. So 0 and -3
// become 1, and 50 stays 50.
uint32_t atLeastOne(jint count) { return count < 1 ? 1u : static_cast<uint32_t>(count); }

int64_t currentIndex(IZMessages& messages) {
    int64_t index = kNoIndex;
    // On a false answer the index argument is not relied on; the constant is returned instead.
    if (!messages.getLastConsumedMessageIndex(index)) return kNoIndex;
    return index;
}

// The common end of setting and advancing. The operation text is what tells the two apart in the
// callback.
void setConsumed(IZMessages& messages, int64_t index, const ChatListenerWrapper& wrapper, const char* operation) {
    messages.setLastConsumedMessageIndex(index,
                                         optionalResultListenerLambda(wrapper, kComponent, operation, kZeroWhenAbsent));
}

}  // namespace

}  // namespace chat

extern "C" {

using namespace chat;

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSendMessage(JNIEnv* env, jobject thiz,
                                                                                jobject options, jobject listener) {
    // The conversation context is read as a condition for sending: without it the call ends here,
    // though the steps below use just the collection and the client.
    auto pieces =
        readPieces(env, thiz, __func__, LogLevel::Error, {Piece::Collection, Piece::Client, Piece::Conversation});
    if (!pieces.complete) return;
    ChatListenerWrapper wrapper(listener, kMessageSignature);
    // Read before the request goes out, because the Java object is reached through references and
    // an environment that belong to this call. The send then works on the copied values.
    const qrx::ZMessageOptions record = readOptions(env, options);
    pieces.messages->sendMessage(
        qrx::ZMessageOptions(record),
        whileClientLives(*pieces.client,
                         [wrapper](JNIEnv* jni, ClientContext& client, const std::shared_ptr<qrx::IZMResult>& result,
                                   const std::shared_ptr<IZMessage>& message) {
                             // Success needs a result that says so. A null result goes to the
                             // error branch along with the failed ones.
                             if (result && result->isSuccessful()) {
                                 logLine(LogLevel::Debug) << "send message succeeded. Calling java listener.";
                                 // The wrapper for the sent message is made at answer time, with
                                 // the environment and client handed to the callback.
                                 wrapper.callOnSuccess(javaMessageOf(jni, client, message, kComponent));
                             } else {
                                 logLine(LogLevel::Debug) << "send message failed. Calling java listener.";
                                 wrapper.callOnError(jni, result);
                             }
                         }));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeRemoveMessage(JNIEnv* env, jobject thiz,
                                                                                  jobject message, jobject listener) {
    auto pieces = readPieces(env, thiz, __func__, LogLevel::Error, {Piece::Collection});
    if (!pieces.complete) return;
    // The message to remove is a second Java object with a handle of its own. It is looked up
    // after the collection, so a missing collection is reported first.
    auto removed = getMessagePtrFromNativeHandle(env, message, kComponent);
    if (!removed) return logDetectedNull(LogLevel::Error, kComponent, __func__, "message");
    ChatListenerWrapper wrapper(listener, kStatusSignature);
    // The shared pointer is moved, as this function has no further use for it.
    pieces.messages->removeMessage(std::move(removed),
                                   successErrorListenerLambda(wrapper, kComponent, "remove message"));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetMessageByIndex(JNIEnv* env, jobject thiz,
                                                                                      jlong index, jobject listener) {
    auto pieces =
        readPieces(env, thiz, __func__, LogLevel::Error, {Piece::Client, Piece::Collection, Piece::Conversation});
    if (!pieces.complete) return;
    ChatListenerWrapper wrapper(listener, kMessageSignature);
    // A message the collection already has is answered on the spot, before this native returns.
    // The index goes in unchanged, without the lower bound that the page exports apply.
    if (auto cached = pieces.messages->getMessageByIndex(index)) {
        logLine(LogLevel::Debug) << "Message found";
        // The conversation context was read for this branch; the later answer below works from the
        // client.
        return wrapper.callOnSuccess(pieces.conversation->messageCache.getOrCreate(cached, pieces.client));
    }
    logLine(LogLevel::Debug) << "Retrieving message by index: " << static_cast<int64_t>(index);
    // The page before a missing index ends with the message before it: only the
    // message of that very index answers.
    const int64_t wanted = index;
    pieces.messages->getMessagesBefore(
        whileClientLives(*pieces.client,
                         [wrapper, wanted](JNIEnv* jni, ClientContext& client,
                                           const std::shared_ptr<qrx::IZMResult>& result, const MessageList& messages) {
                             int64_t found = kNoIndex;
                             // The order of the tests matters: front is undefined on an empty
                             // list, and found holds an index only after getMessageIndex has
                             // filled it. With 7 wanted, a page holding message 6 fails the last
                             // test, and one holding message 7 passes.
                             if (result && result->isSuccessful() && messages.size() == 1 && messages.front() &&
                                 messages.front()->getMessageIndex(found) && found == wanted) {
                                 logLine(LogLevel::Debug) << " Message by index retrieved successfully";
                                 return wrapper.callOnSuccess(javaMessageOf(jni, client, messages.front(), kComponent));
                             }
                             logLine(LogLevel::Debug) << kByIndexMessage;
                             // A failed request, an empty page and a neighbouring message all give
                             // this one error, with code -4. The error of the result itself is not
                             // passed on.
                             wrapper.callOnError(jni, kByIndexMessage, kByIndexCode);
                         }),
        index, 1);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetMessagesBefore(JNIEnv* env, jobject thiz,
                                                                                      jlong index, jint count,
                                                                                      jobject listener) {
    // The lambda takes index and count by reference, which holds because page runs it before
    // returning. The answer, which may live longer, is moved into the core.
    page(env, thiz, __func__, listener, [&](IZMessages& messages, IZMessages::MessagesCallback answer) {
        // Both bounds are applied here: index -1 with count 0 asks for one message at index 0.
        messages.getMessagesBefore(std::move(answer), atLeastZero(index), atLeastOne(count));
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetMessagesAfter(JNIEnv* env, jobject thiz,
                                                                                     jlong index, jint count,
                                                                                     jobject listener) {
    page(env, thiz, __func__, listener, [&](IZMessages& messages, IZMessages::MessagesCallback answer) {
        messages.getMessagesAfter(std::move(answer), atLeastZero(index), atLeastOne(count));
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeGetLastMessages(JNIEnv* env, jobject thiz,
                                                                                    jint count, jobject listener) {
    page(env, thiz, __func__, listener, [&](IZMessages& messages, IZMessages::MessagesCallback answer) {
        // Counts from the end, so there is no index to bound.
        messages.getLastMessages(std::move(answer), atLeastOne(count));
    });
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSetLastConsumedMessageIndexWithResult(
    JNIEnv* env, jobject thiz, jlong index, jobject listener) {
    auto pieces = readPieces(env, thiz, __func__, LogLevel::Error, {Piece::Collection});
    if (!pieces.complete) return;
    // The index is passed on as given, also when it lies below the current one. Comparing the two
    // is left to the advancing export.
    setConsumed(*pieces.messages, index, ChatListenerWrapper(listener, kCountSignature),
                "setLastConsumedMessageIndexWithResult");
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Messages_nativeGetLastConsumedMessageIndex(JNIEnv* env,
                                                                                                   jobject thiz) {
    // Missing pieces are logged as warnings in the getters and as errors in the calls that take a
    // listener.
    auto pieces = readPieces(env, thiz, __func__, LogLevel::Warning, {Piece::Collection});
    if (!pieces.complete) return nullptr;
    const int64_t index = currentIndex(*pieces.messages);
    // No position yet gives null, while position 0 gives a Long of 0. A plain jlong could not tell
    // these apart without a special value.
    if (index == kNoIndex) return nullptr;
    return jni_loom::newJavaObject(env, "java/lang/Long", "(J)V", static_cast<jlong>(index));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeAdvanceLastConsumedMessageIndexWithResult(
    JNIEnv* env, jobject thiz, jlong index, jobject listener) {
    auto pieces = readPieces(env, thiz, __func__, LogLevel::Error, {Piece::Collection});
    if (!pieces.complete) return;
    ChatListenerWrapper wrapper(listener, kCountSignature);
    const int64_t current = currentIndex(*pieces.messages);
    // Moves forward only. With the position at 5, a request for 9 is set, while 5 or 3 is turned
    // down; without a position, the index given is set whatever it is.
    if (current == kNoIndex || current < index) {
        return setConsumed(*pieces.messages, index, wrapper, "advanceLastConsumedMessageIndexWithResult");
    }
    // Answered directly, before the native returns. An equal index ends here too, with the same
    // message as a lower one.
    wrapper.callOnError(env, kAlreadyBeyondMessage, kAlreadyBeyondCode);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSetAllMessagesConsumedWithResult(JNIEnv* env,
                                                                                                     jobject thiz,
                                                                                                     jobject listener) {
    auto pieces = readPieces(env, thiz, __func__, LogLevel::Error, {Piece::Collection});
    if (!pieces.complete) return;
    ChatListenerWrapper wrapper(listener, kCountSignature);
    // The callback captures this pointer, so the collection outlives the export until the second
    // request has been made from inside the answer.
    std::shared_ptr<IZMessages> messages = pieces.messages;
    // Works in two steps: ask for the last message, then set the position to its index. The
    // listener hears once, at the end of whichever path is taken.
    messages->getLastMessages(
        [messages, wrapper](std::shared_ptr<qrx::IZMResult> result, MessageList last) {
            auto answer =
                optionalResultListenerLambda(wrapper, kComponent, "setAllMessagesConsumedWithResult", kZeroWhenAbsent);
            // The emptiness test comes before front, which is undefined on an empty list.
            if (result && result->isSuccessful() && !last.empty() && last.front()) {
                int64_t index = kNoIndex;
                last.front()->getMessageIndex(index);
                // The answer moves into the second request, which now reports the outcome;
                // returning here keeps it from being used again below.
                return messages->setLastConsumedMessageIndex(index, std::move(answer));
            }
            // Reached on failure and for a conversation without messages. The result is passed on
            // unchanged with a count of 0, so a successful but empty page still counts as success.
            answer(std::move(result), 0);
        },
        1);
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeSetNoMessagesConsumedWithResult(JNIEnv* env,
                                                                                                    jobject thiz,
                                                                                                    jobject listener) {
    // All three pieces must be there, although the call below uses the collection alone.
    auto pieces =
        readPieces(env, thiz, __func__, LogLevel::Error, {Piece::Client, Piece::Collection, Piece::Conversation});
    if (!pieces.complete) return;
    // Clearing leaves no position to count from, so kAllowNull is passed in place of the zero used
    // by the other position calls.
    pieces.messages->setNoMessagesConsumed(optionalResultListenerLambda(
        ChatListenerWrapper(listener, kCountSignature), kComponent, "setNoMessagesConsumedWithResult", kAllowNull));
}

JNIEXPORT void JNICALL Java_com_zelkor_conversations_Messages_nativeDispose(JNIEnv* env, jobject thiz) {
    // Deletes the context that the client lookup in readPieces goes through, so no export should
    // use the handle afterwards.
    deleteContext(getMessagesContextFromNativeHandle(env, thiz), kComponent, __func__);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Messages_nativeGetConversationsClient(JNIEnv* env,
                                                                                              jobject thiz) {
    auto pieces = readPieces(env, thiz, __func__, LogLevel::Warning, {Piece::Client});
    if (!pieces.complete) return nullptr;
    return javaClientOf(env, *pieces.client);
}

JNIEXPORT jobject JNICALL Java_com_zelkor_conversations_Messages_nativeGetConversation(JNIEnv* env, jobject thiz) {
    auto pieces = readPieces(env, thiz, __func__, LogLevel::Warning, {Piece::Client, Piece::Collection});
    if (!pieces.complete) return nullptr;
    // The channel comes from the collection and its wrapper from the client's cache, so both
    // pieces are needed.
    return pieces.client->conversationCache.getOrCreate(pieces.messages->getChannel(), pieces.client);
}

}  // extern "C"
