/*
 * Calls the native exports of Messages on Java wrapper objects and checks both sides: what the
 * collection is asked for, and what the Java listener is told. An export reaches FakeMessages
 * through the wrapper's context. The fake notes the request and holds its callback, and the test
 * later runs that callback with a result of its choice, so the state between request and answer
 * can be checked too. Only the latest callback of a kind is held, so a request whose answer
 * matters must be answered before the next one of that kind. The listeners are Java objects whose
 * recorded calls, last value and error are read back through the fixture.
 */
#include <gmock/gmock.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jni/ZMessageOptions.h"
#include "tests/jni/messageFixture.h"
#include "tests/support/LogCapture.h"

// The natives of Messages over a fake collection behind real contexts.
namespace chat {
namespace {

using qrx::IZMessage;
using qrx::testing::LogCapture;
using qrx::testing::ScopedLogger;
using testing::callObject;
using testing::callVoid;
using ::testing::Contains;
using testing::describe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::resultOf;

// Being at namespace scope, this is initialised before the tests run, so the environment is
// registered by the time the first fixture needs a JNIEnv.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// The exports put their full native symbol name in their log lines; the expected lines are built
// from this prefix and the Java method name.
constexpr char kPrefix[] = "Java_com_zelkor_conversations_Messages_";
constexpr char kOfMessage[] = "qrx/testing/MessageListeners$OfMessage";
constexpr char kOfList[] = "qrx/testing/MessageListeners$OfList";
constexpr char kTyped[] = "qrx/testing/Listeners$Typed";
constexpr char kPrimitiveLong[] = "qrx/testing/MessageListeners$OfPrimitiveLong";
// Takes a 64-bit index, then the listener. The by-index read, the set and the advance exports
// share this shape.
constexpr char kIndexListener[] = "(JLcom/zelkor/conversations/CallbackListener;)V";
constexpr char kListener[] = "(Lcom/zelkor/conversations/CallbackListener;)V";

// A message whose index can be missing and whose channel can be null. The null channel is how a
// test gets a message that belongs to no conversation.
class IndexedMessage : public testing::ConversationMessage {
public:
    IndexedMessage(std::shared_ptr<qrx::IZMChannel> channel, qrx::optional<int64_t> index)
        : ConversationMessage(std::move(channel)), index_(index) {}
    // Writes the output only when there is an index. On false the caller's variable keeps what it
    // held, so the return value has to be looked at first.
    bool getMessageIndex(int64_t& index) const override {
        if (index_) index = *index_;
        return index_.has_value();
    }

private:
    qrx::optional<int64_t> index_;
};

// Records each call; keeps the callbacks for the test to answer.
class FakeMessages : public testing::InertMessages {
public:
    explicit FakeMessages(std::shared_ptr<qrx::IZMChannel> channel) : channel_(std::move(channel)) {}

    // Looks in the map alone and adds nothing to calls. A test can therefore tell an answer from
    // the cache by calls staying empty.
    std::shared_ptr<IZMessage> getMessageByIndex(int64_t index) override {
        auto found = cached.find(index);
        return found == cached.end() ? nullptr : found->second;
    }
    std::shared_ptr<qrx::IZMChannel> getChannel() override { return channel_; }
    // The callback is held, not run, so the listener hears nothing until the test runs it. It
    // shares its slot with setNoMessagesConsumed, and the later of the two wins.
    void setLastConsumedMessageIndex(int64_t index, ConsumptionCallback callback) override {
        calls.push_back("set " + std::to_string(index));
        consumption = std::move(callback);
    }
    // An empty current means that no position is known, which differs from position 0: false with
    // index untouched, against true with index set to 0.
    bool getLastConsumedMessageIndex(int64_t& index) override {
        if (current) index = *current;
        return current.has_value();
    }
    void setNoMessagesConsumed(ConsumptionCallback callback) override {
        calls.push_back("none");
        consumption = std::move(callback);
    }
    // The text holds the index and then the count as they arrive here, after any clamping by the
    // export: index 5 and count 1 give "before 5 1".
    void getMessagesBefore(MessagesCallback callback, int64_t index, uint32_t count) override {
        keep("before " + std::to_string(index) + " " + std::to_string(count), std::move(callback));
    }
    void getMessagesAfter(MessagesCallback callback, int64_t index, uint32_t count) override {
        keep("after " + std::to_string(index) + " " + std::to_string(count), std::move(callback));
    }
    void getLastMessages(MessagesCallback callback, uint32_t count) override {
        keep("last " + std::to_string(count), std::move(callback));
    }
    // Copies field by field, since the options come by reference and need not outlive the call. It
    // adds nothing to calls, so tests of sending look at sent instead.
    void sendMessage(const qrx::IZMessageOptions& options, MessageCallback callback) override {
        sent = std::make_shared<qrx::ZMessageOptions>();
        sent->body = options.getBody();
        sent->subject = options.getSubject();
        sent->attributes = options.getAttributes();
        sent->mediaSids = options.getMediaSids();
        sent->contentSid = options.getContentSid();
        sent->contentVariables = options.getContentVariables();
        sendCallback = std::move(callback);
    }

    // Filled by a test to make an index count as already loaded; an index that is not in it yields
    // a null message.
    std::map<int64_t, std::shared_ptr<IZMessage>> cached;
    qrx::optional<int64_t> current;
    std::vector<std::string> calls;
    // One slot for all three kinds of page request. A second request overwrites the first
    // callback, whose listener then can no longer be answered from here.
    MessagesCallback page;
    ConsumptionCallback consumption;
    std::shared_ptr<qrx::ZMessageOptions> sent;
    MessageCallback sendCallback;

private:
    void keep(std::string call, MessagesCallback callback) {
        calls.push_back(std::move(call));
        page = std::move(callback);
    }
    std::shared_ptr<qrx::IZMChannel> channel_;
};

// Gives each test a fresh fake collection and its Java wrapper, on top of the client, channel and
// channel context that the base fixture supplies.
class MessagesExportsTest : public ::testing::Test, protected testing::MessageFixture {
protected:
    // The base class and the member initialisers run before this body, so channel_ and messages_
    // both exist by now. The wrapper comes from the context's own cache, not from a hand-made
    // handle.
    MessagesExportsTest() { messagesObject_ = channelContext_->messagesCache.getOrCreate(messages_, client_.get()); }

    std::shared_ptr<IZMessage> messageAt(int64_t index) { return std::make_shared<IndexedMessage>(channel_, index); }
    // Asks the same kind of cache the exports are expected to use. If an export's answer is the
    // same object as this one, the export did not build a second wrapper for the message.
    jobject wrapperOf(const std::shared_ptr<IZMessage>& message) {
        return channelContext_->messageCache.getOrCreate(message, client_.get());
    }
    // Calls at most one setter; a null setter leaves the object as Java constructed it. The
    // signature argument is the parameter part alone, because the setters return the options
    // object and that return type is appended here.
    jobject options(const char* setter, jobject value, const char* signature = "(Ljava/lang/String;)") {
        jobject object = testing::newJavaObject(env_, "com/zelkor/conversations/Messages$MessageOptions");
        if (setter) {
            callObject(env_, object, setter,
                       (std::string(signature) + "Lcom/zelkor/conversations/Messages$MessageOptions;").c_str(), value);
        }
        return object;
    }

    std::shared_ptr<FakeMessages> messages_ = std::make_shared<FakeMessages>(channel_);
    jobject messagesObject_ = nullptr;
};

TEST_F(MessagesExportsTest, SendReadsTheOptionsAsGivenAndNullsAsDefaults) {
    // The order is deliberately neither ascending nor descending, so sorting or reversing the sids
    // on the way to the collection would show.
    jobjectArray sids = env_->NewObjectArray(3, env_->FindClass("java/lang/String"), nullptr);
    const char* order[] = {"ME3", "ME1", "ME2"};
    for (jsize i = 0; i < 3; ++i) env_->SetObjectArrayElement(sids, i, env_->NewStringUTF(order[i]));
    // Each row sets at most one option, so a value that lands in the wrong field is noticed. Body
    // and attributes are plain strings, where a Java null arrives as "". Subject, content sid and
    // variables are optional: null stays absent, while setSubject("") arrives as a present, empty
    // string. The second row passes no options object at all and expects the same as untouched
    // options.
    const struct {
        jobject options;
        std::string body, attributes;
        qrx::optional<std::string> subject, contentSid, variables;
        std::list<std::string> media;
    } cases[] = {
        {options(nullptr, nullptr), "", "", std::nullopt, std::nullopt, std::nullopt, {}},
        {nullptr, "", "", std::nullopt, std::nullopt, std::nullopt, {}},
        {options("setSubject", env_->NewStringUTF("")), "", "", std::string(), std::nullopt, std::nullopt, {}},
        {options("setBody", env_->NewStringUTF("hi")), "hi", "", std::nullopt, std::nullopt, std::nullopt, {}},
        {options("setAttributes", env_->NewStringUTF("{\"a\":1}")),
         "",
         "{\"a\":1}",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {options("setContentSid", env_->NewStringUTF("HX1")),
         "",
         "",
         std::nullopt,
         std::string("HX1"),
         std::nullopt,
         {}},
        {options("setContentVariables", env_->NewStringUTF("{}")),
         "",
         "",
         std::nullopt,
         std::nullopt,
         std::string("{}"),
         {}},
        {options("setMediaSids", sids, "([Ljava/lang/String;)"),
         "",
         "",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"ME3", "ME1", "ME2"}},
    };
    for (const auto& send : cases) {
        // Cleared so that the assertion below proves a send in this round and not a leftover of
        // the previous row.
        messages_->sent = nullptr;
        callVoid(env_, messagesObject_, "nativeSendMessage",
                 "(Lcom/zelkor/conversations/Messages$MessageOptions;Lcom/zelkor/conversations/CallbackListener;)V",
                 send.options, listener(kOfMessage));
        ASSERT_TRUE(messages_->sent);
        EXPECT_EQ(messages_->sent->body, send.body);
        EXPECT_EQ(messages_->sent->attributes, send.attributes);
        EXPECT_EQ(messages_->sent->subject, send.subject);
        EXPECT_EQ(messages_->sent->contentSid, send.contentSid);
        EXPECT_EQ(messages_->sent->contentVariables, send.variables);
        EXPECT_EQ(messages_->sent->mediaSids, send.media);
    }
}

TEST_F(MessagesExportsTest, TheSentMessageAndALaterPageOfItAreOneJavaObject) {
    jobject sendListener = listener(kOfMessage);
    callVoid(env_, messagesObject_, "nativeSendMessage",
             "(Lcom/zelkor/conversations/Messages$MessageOptions;Lcom/zelkor/conversations/CallbackListener;)V",
             options(nullptr, nullptr), sendListener);
    auto message = messageAt(3);
    // Runs the held callback directly on this thread, so the listener has its answer by the next
    // line.
    messages_->sendCallback(resultOf(201), message);
    EXPECT_EQ(calls(sendListener), "onSuccess(Message);");

    jobject pageListener = listener(kOfList);
    callVoid(env_, messagesObject_, "nativeGetLastMessages", "(ILcom/zelkor/conversations/CallbackListener;)V", 5,
             pageListener);
    // The same shared pointer as in the send answer. The message cache has to recognise it and
    // hand out the wrapper it already made.
    messages_->page(resultOf(200), {message});
    EXPECT_EQ(calls(pageListener), "onSuccess(List);");
    jni_loom::GlobalRef list(field(pageListener, "lastValue"));
    ASSERT_EQ(list.call<int>("size", "()I"), 1);
    EXPECT_TRUE(env_->IsSameObject(callObject(env_, list.get(), "get", "(I)Ljava/lang/Object;", 0),
                                   field(sendListener, "lastValue")));

    jobject failed = listener(kOfMessage);
    callVoid(env_, messagesObject_, "nativeSendMessage",
             "(Lcom/zelkor/conversations/Messages$MessageOptions;Lcom/zelkor/conversations/CallbackListener;)V",
             options(nullptr, nullptr), failed);
    // A failed send carries no message. The listener gets the error code 50400 and not the status
    // 400 of the same result.
    messages_->sendCallback(resultOf(400, 50400, "Bad body"), nullptr);
    EXPECT_EQ(calls(failed), "onError;");
    EXPECT_EQ(errorCode(failed), 50400);
}

// A negative index becomes 0 and a count below 1 becomes 1: (-5, 0) arrives as "before 0 1" and
// (7, -3) as "after 7 1". There is no upper limit here: 1 << 40 = 1099511627776 and 100000 pass
// unchanged, which also shows that the index is not cut to 32 bits.
TEST_F(MessagesExportsTest, PagesClampIndexAndCountFromBelowOnly) {
    const auto listenerSignature = "Lcom/zelkor/conversations/CallbackListener;)V";
    const std::string ranged = std::string("(JI") + listenerSignature;
    callVoid(env_, messagesObject_, "nativeGetMessagesBefore", ranged.c_str(), jlong{-5}, jint{0}, listener(kOfList));
    callVoid(env_, messagesObject_, "nativeGetMessagesAfter", ranged.c_str(), jlong{7}, jint{-3}, listener(kOfList));
    callVoid(env_, messagesObject_, "nativeGetMessagesBefore", ranged.c_str(), jlong{1} << 40, jint{100000},
             listener(kOfList));
    callVoid(env_, messagesObject_, "nativeGetLastMessages", (std::string("(I") + listenerSignature).c_str(), jint{0},
             listener(kOfList));
    EXPECT_THAT(messages_->calls, ElementsAre("before 0 1", "after 7 1", "before 1099511627776 100000", "last 1"));
}

TEST_F(MessagesExportsTest, APageLeavesOutAMessageWithoutAConversationAndAFailureIsTheResultsError) {
    ScopedLogger logger(1);
    LogCapture capture;
    jobject pageListener = listener(kOfList);
    callVoid(env_, messagesObject_, "nativeGetLastMessages", "(ILcom/zelkor/conversations/CallbackListener;)V", 3,
             pageListener);
    auto orphan = std::make_shared<IndexedMessage>(nullptr, 2);
    // Three messages go in and the list has two. The one with a null channel is dropped with a log
    // line, instead of leaving a null in the list or failing the whole page.
    messages_->page(resultOf(200), {messageAt(1), orphan, messageAt(3)});
    jni_loom::GlobalRef list(field(pageListener, "lastValue"));
    EXPECT_EQ(list.call<int>("size", "()I"), 2);
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Passed a null object")));

    jobject failed = listener(kOfList);
    callVoid(env_, messagesObject_, "nativeGetLastMessages", "(ILcom/zelkor/conversations/CallbackListener;)V", 3,
             failed);
    // The empty list of a failed page must not be taken for a successful empty page; the result's
    // status is what decides.
    messages_->page(resultOf(503, 503, "Unavailable"), {});
    EXPECT_EQ(calls(failed), "onError;");
    EXPECT_EQ(errorMessage(failed), "Unavailable");
}

TEST_F(MessagesExportsTest, ACachedMessageByIndexIsAnsweredBeforeTheExportReturns) {
    auto message = messageAt(5);
    messages_->cached[5] = message;
    jobject byIndex = listener(kOfMessage);
    callVoid(env_, messagesObject_, "nativeGetMessageByIndex", kIndexListener, jlong{5}, byIndex);
    EXPECT_EQ(calls(byIndex), "onSuccess(Message);");
    EXPECT_TRUE(env_->IsSameObject(field(byIndex, "lastValue"), wrapperOf(message)));
    // No page request was made, so the answer can only have come from the map.
    EXPECT_TRUE(messages_->calls.empty());
}

// A page of one message before 5 can hold the message at 5 or, when that index is missing, an
// older one such as 4. The export therefore has to compare the index of what it gets. Two messages
// are refused even when one of them is at 5.
TEST_F(MessagesExportsTest, AnUncachedIndexIsDecidedByAOneMessagePageHoldingThatIndex) {
    const struct {
        const char* name;
        std::shared_ptr<qrx::IZMResult> result;
        std::list<std::shared_ptr<IZMessage>> page;
        const char* answer;
    } cases[] = {
        {"the index itself", resultOf(200), {messageAt(5)}, "onSuccess(Message);"},
        {"the message before a missing index", resultOf(200), {messageAt(4)}, "onError;"},
        {"an empty page", resultOf(200), {}, "onError;"},
        {"two messages", resultOf(200), {messageAt(4), messageAt(5)}, "onError;"},
        {"a failed page", resultOf(500, 42, "Server"), {}, "onError;"},
    };
    for (const auto& page : cases) {
        SCOPED_TRACE(page.name);
        messages_->calls.clear();
        jobject byIndex = listener(kOfMessage);
        callVoid(env_, messagesObject_, "nativeGetMessageByIndex", kIndexListener, jlong{5}, byIndex);
        EXPECT_THAT(messages_->calls, ElementsAre("before 5 1"));
        // Unlike a cached message, this one leaves the listener silent until the page arrives.
        EXPECT_EQ(calls(byIndex), "");
        messages_->page(page.result, page.page);
        EXPECT_EQ(calls(byIndex), page.answer);
        // The refusals share one code and text. The failed page's own 42 and "Server" do not reach
        // the listener.
        if (std::string(page.answer) == "onError;") {
            EXPECT_EQ(errorCode(byIndex), -4);
            EXPECT_EQ(errorMessage(byIndex), "Could not retrieve Message by index");
        }
    }
}

struct ReadCase {
    const char* name;
    const char* method;
    bool indexed;  // takes the index 7
    // The position the fake reports while the export runs; only the advance export's outcome is
    // varied with it here.
    qrx::optional<int64_t> current;
    std::vector<std::string> requests;
    // Answers the last request kept, if any; then the page of setAll, if any.
    std::list<std::shared_ptr<IZMessage>> lastPage;
    // The unread count handed to the consumption callback. Absent means that the request succeeded
    // but brought no count.
    qrx::optional<int32_t> count;
    const char* answer;
    // The text form of the value given to onSuccess, where "null" is a Java null.
    const char* value;
};

TEST_F(MessagesExportsTest, ReadPositionsAnswerTheUnreadCountAsALong) {
    // A missing count is answered differently by export: setting an index gives 0, while setting
    // none consumed gives a Java null. Marking all consumed takes two steps: it asks for the last
    // message ("last 1"), then sets that message's index ("set 9"). In an empty conversation it
    // stops after the first step and answers 0.
    const ReadCase cases[] = {
        {"set",
         "nativeSetLastConsumedMessageIndexWithResult",
         true,
         std::nullopt,
         {"set 7"},
         {},
         3,
         "onSuccess(Long);",
         "3"},
        {"set without a count",
         "nativeSetLastConsumedMessageIndexWithResult",
         true,
         std::nullopt,
         {"set 7"},
         {},
         std::nullopt,
         "onSuccess(Long);",
         "0"},
        {"advance with no current index",
         "nativeAdvanceLastConsumedMessageIndexWithResult",
         true,
         std::nullopt,
         {"set 7"},
         {},
         2,
         "onSuccess(Long);",
         "2"},
        {"advance past the current index",
         "nativeAdvanceLastConsumedMessageIndexWithResult",
         true,
         6,
         {"set 7"},
         {},
         1,
         "onSuccess(Long);",
         "1"},
        {"none without a count",
         "nativeSetNoMessagesConsumedWithResult",
         false,
         std::nullopt,
         {"none"},
         {},
         std::nullopt,
         "onSuccess(Long);",
         "null"},
        {"all of an empty conversation",
         "nativeSetAllMessagesConsumedWithResult",
         false,
         std::nullopt,
         {"last 1"},
         {},
         std::nullopt,
         "onSuccess(Long);",
         "0"},
        {"all",
         "nativeSetAllMessagesConsumedWithResult",
         false,
         std::nullopt,
         {"last 1", "set 9"},
         {nullptr},
         4,
         "onSuccess(Long);",
         "4"},
    };
    for (const auto& read : cases) {
        SCOPED_TRACE(read.name);
        messages_->calls.clear();
        messages_->current = read.current;
        jobject typed = listener(kTyped);
        if (read.indexed) {
            callVoid(env_, messagesObject_, read.method, kIndexListener, jlong{7}, typed);
        } else {
            callVoid(env_, messagesObject_, read.method, kListener, typed);
        }
        // The second request of the two-step export is made only once its page is answered, so
        // this has to come before the requests are compared.
        if (!messages_->calls.empty() && messages_->calls.front() == "last 1") {
            std::list<std::shared_ptr<IZMessage>> page;
            // Only whether lastPage is empty counts. The {nullptr} in the "all" row marks a page
            // of one message, and the message at 9 is put in its place.
            if (!read.lastPage.empty()) page.push_back(messageAt(9));
            messages_->page(resultOf(200), page);
        }
        EXPECT_EQ(messages_->calls, read.requests);
        // When "last 1" is the final request, the page has already produced the answer. The
        // consumption slot then still holds the callback of an earlier row, which must not be run
        // again.
        if (messages_->calls.back() != "last 1") messages_->consumption(resultOf(200, 200), read.count);
        EXPECT_EQ(calls(typed), read.answer);
        EXPECT_EQ(lastValue(typed), read.value);
    }
}

TEST_F(MessagesExportsTest, AdvancingToTheCurrentIndexIsRefusedAtOnceAndSendsNothing) {
    // Equal and greater are both refused, so an advance needs a requested index strictly above the
    // current one; 6 to 7 passes in the test above.
    for (int64_t current : {7, 8}) {
        messages_->calls.clear();
        messages_->current = current;
        jobject typed = listener(kTyped);
        callVoid(env_, messagesObject_, "nativeAdvanceLastConsumedMessageIndexWithResult", kIndexListener, jlong{7},
                 typed);
        // No callback was run before this check, so the error was delivered inside the export call
        // itself.
        EXPECT_EQ(calls(typed), "onError;");
        EXPECT_EQ(errorCode(typed), 0);
        EXPECT_EQ(errorMessage(typed), "Consumption index already beyond requested index");
        EXPECT_TRUE(messages_->calls.empty());
    }
}

TEST_F(MessagesExportsTest, ACountReachesAListenerOfAPrimitiveLongAsAnObject) {
    jobject primitive = listener(kPrimitiveLong);
    callVoid(env_, messagesObject_, "nativeSetLastConsumedMessageIndexWithResult", kIndexListener, jlong{1}, primitive);
    messages_->consumption(resultOf(200, 200), 3);
    // The count 3 goes in as a 32-bit number and comes out boxed as a java.lang.Long through the
    // overload that takes an Object, so a listener declared with a primitive long is still
    // reached.
    EXPECT_EQ(calls(primitive), "onSuccess(Object);");
    EXPECT_TRUE(testing::isInstanceOf(env_, field(primitive, "lastValue"), "java/lang/Long"));
}

TEST_F(MessagesExportsTest, TheLastConsumedIndexIsNullWhenUnknown) {
    EXPECT_EQ(
        describe(env_, callObject(env_, messagesObject_, "nativeGetLastConsumedMessageIndex", "()Ljava/lang/Long;")),
        "null");
    // Position 0 is a real position and must come back as a Long of 0, not be mistaken for
    // unknown.
    messages_->current = 0;
    EXPECT_EQ(
        describe(env_, callObject(env_, messagesObject_, "nativeGetLastConsumedMessageIndex", "()Ljava/lang/Long;")),
        "0");
}

TEST_F(MessagesExportsTest, TheConversationAndClientAreTheCachedObjects) {
    EXPECT_TRUE(env_->IsSameObject(
        callObject(env_, messagesObject_, "nativeGetConversation", "()Lcom/zelkor/conversations/Conversation;"),
        conversation_));
    constexpr char kClientSignature[] = "()Lcom/zelkor/conversations/ConversationsClient;";
    // The client's Java object is not created on demand: until javaClient is set, the export
    // answers null.
    EXPECT_EQ(callObject(env_, messagesObject_, "nativeGetConversationsClient", kClientSignature), nullptr);
    // A handle of 0 is enough, since only the identity of the object is compared.
    jobject javaClient = testing::newWrapperObject(env_, "com/zelkor/conversations/ConversationsClientImpl", 0);
    client_->javaClient = jni_loom::GlobalRef(javaClient);
    EXPECT_TRUE(env_->IsSameObject(callObject(env_, messagesObject_, "nativeGetConversationsClient", kClientSignature),
                                   javaClient));
    client_->javaClient = jni_loom::GlobalRef();
}

TEST_F(MessagesExportsTest, WithoutACollectionNoListenerIsCalledAndAnErrorIsLogged) {
    ScopedLogger logger(1);
    LogCapture capture;
    // A wrapper with handle 0 has no context to reach a collection through. Each export has to
    // notice this before using the pointer, and each logs under its own name what it found null.
    jobject zero = testing::newWrapperObject(env_, javaClass::kMessages, 0);
    jobject typed = listener(kTyped);
    callVoid(env_, zero, "nativeSetAllMessagesConsumedWithResult", kListener, typed);
    callVoid(env_, zero, "nativeGetMessageByIndex", kIndexListener, jlong{1}, typed);
    callVoid(env_, zero, "nativeDispose", "()V");
    EXPECT_EQ(calls(typed), "");
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(kPrefix) +
                                                    "nativeSetAllMessagesConsumedWithResult detected null messages")));
    EXPECT_THAT(capture.texts(),
                Contains(HasSubstr(std::string(kPrefix) + "nativeGetMessageByIndex detected null clientContext")));
    EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(kPrefix) + "nativeDispose detected null context")));
}

TEST_F(MessagesExportsTest, ACompletionAfterTheClientShutDownCallsNoListener) {
    jobject pageListener = listener(kOfList);
    callVoid(env_, messagesObject_, "nativeGetLastMessages", "(ILcom/zelkor/conversations/CallbackListener;)V", 1,
             pageListener);
    // A copy taken before the shutdown, so the callback can still be run afterwards, as a late
    // answer from the collection would.
    auto page = messages_->page;
    client_->shutdown();
    // The result is a success with one message, which would normally give onSuccess(List). The
    // shutdown is the only reason for the silence.
    page(resultOf(200), {messageAt(1)});
    EXPECT_EQ(calls(pageListener), "");
}

}  // namespace
}  // namespace chat
