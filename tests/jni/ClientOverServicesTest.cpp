// A client made by nativeCreate, driven from Java through the model classes, over
// the real transport bridge: the Java stand-in of the websocket is answered by the
// simulated services a client without a region reaches (Tessel, messaging and push
// registration, routed by host).
#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jni/ClientContext.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "tests/jni/ClientListenerFixture.h"
#include "tests/jni/clientNatives.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/javaObjects.h"
#include "tests/jni/messageNatives.h"
#include "tests/jni/peopleNatives.h"
#include "tests/support/LogCapture.h"
#include "tests/support/demo/ClientServices.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/FarEndPump.h"

namespace chat {
namespace {

using qrx::testing::ClientServices;
using qrx::testing::FarEnd;
using qrx::testing::FarEndPump;
using testing::callObject;
using testing::callVoid;
using testing::describe;
using testing::JavaRecord;
using testing::newJavaObject;

// Initialised at namespace scope, so the call is made before the tests here run. The variable
// exists for the effect of that call; the fixture gets its JNIEnv from JvmEnvironment::env().
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// Typed jlong because awaitCall takes a Java long (J) and JNI arguments must have the width their
// signature names.
constexpr jlong kWait = 30000;
constexpr char kIdentity[] = "me";
constexpr char kOther[] = "bob";
constexpr char kUniqueName[] = "general";
constexpr char kPushToken[] = "secret-push-token";
// The exact recorded text, argument included: create() waits for it, and the first test counts how
// often it occurs.
constexpr char kSynchronised[] = "onClientSynchronization(COMPLETED)";
// Sent by bob in this order, so they hold indexes 0 and 1, and the first message a test sends gets
// index 2.
constexpr const char* kHistory[] = {"Hi me", "Anyone there?"};

// The named method must take no arguments and return a primitive long; a boxed Long would not
// match "()J". The exception check follows the call directly, before another JNI call could run
// with an exception pending.
jlong longOf(JNIEnv* env, jobject object, const char* name) {
    const jlong value = env->CallLongMethod(object, testing::methodOf(env, object, name, "()J"));
    qrx::testing::expectNoException(env);
    return value;
}

std::string textOf(JNIEnv* env, jobject object, const char* name) {
    return describe(env, callObject(env, object, name, "()Ljava/lang/String;"));
}

// The calls of a recording listener whose text starts so, in arrival order.
std::vector<std::string> callsStartingWith(const std::string& calls, const std::string& prefix) {
    // The record is a run of calls that each end in ';'. For "a;b;" the loop yields "a", "b" and
    // then an empty piece at start 4, after which start is 5 and the loop ends. The empty piece is
    // dropped unless the prefix is empty too.
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= calls.size()) {
        size_t end = calls.find(';', start);
        if (end == std::string::npos) end = calls.size();
        const std::string call = calls.substr(start, end - start);
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test.
        if (call.rfind(prefix, 0) == 0) found.push_back(call);
        start = end + 1;
    }
    return found;
}

// The services seeded with one joined conversation holding bob's history, and a
// client made from Java against them, synchronised.
class ClientOverServicesTest : public ::testing::Test {
protected:
    // The order matters: natives are bound before Java code calls into them, and the services are
    // seeded before the client connects, so the conversation is there for its first
    // synchronisation. A failed ASSERT only leaves create(), but as the last step it also ends
    // SetUp, and GoogleTest then skips the test body.
    void SetUp() override {
        // Bound again for each test: binding is idempotent.
        qrx::testing::registerTransportNatives(env_);
        testing::bindClientNatives(env_);
        testing::bindConversationListNatives(env_);
        testing::bindConversationNatives(env_);
        testing::bindMessagesNatives(env_);
        testing::bindMessageNatives(env_);
        testing::bindPeopleNatives(env_);
        seed();
        create();
    }

    // client_ is null when create() failed early, and a test may have disposed the client itself,
    // so both are checked before the Java calls. Shutdown comes before dispose, and both run while
    // the pump still links the client to the services.
    void TearDown() override {
        if (client_ && !testing::isDisposed(env_, client_.get())) {
            client_.call("shutdown", "()V");
            client_.call("dispose", "()V");
        }
        pump_.reset();
    }

    // Runs before the client exists, so the conversation and its two messages are history to the
    // client and not events it hears live. The sid the service gives is kept for the tests to
    // compare with.
    void seed() {
        auto& messaging = services_->messaging();
        messaging.addUser({kOther, "Bob"});
        qrx::testing::MessagingConversation general;
        general.uniqueName = kUniqueName;
        general.friendlyName = "General";
        general.createdBy = kOther;
        general.participants = {kIdentity, kOther};
        // The client's own entry in the conversation; the first test expects Java's getStatus to
        // answer JOINED for it.
        qrx::testing::MessagingEntry joined;
        joined.status = "joined";
        sid_ = messaging.addConversation(general, joined);
        for (const auto& text : kHistory) messaging.secondWriter(kOther).send(sid_, text);
    }

    // Brings the client up in steps that depend on each other: the Java factory returns the
    // object, the creation thread makes the transport, the test takes hold of the far end, the
    // pump starts, and only then is the connection reported. On a normal return the client has
    // reported COMPLETED.
    void create() {
        // Frees the local references made here on return; the client outlives the frame only
        // through client_.
        jni_loom::LocalFrame frame(env_, 32);
        // A typed null for the factory's second String parameter. The arguments go through C
        // varargs, where a bare NULL might be passed with the width of an int.
        jobject nothing = nullptr;
        jobject metadata = testing::nullClientMetadata(env_);
        // No region: the services' own addresses.
        jobject properties = testing::constructJava(env_, "com/zelkor/conversations/ConversationsClientImpl$Properties",
                                                    "(Ljava/lang/String;ZI)V", env_->NewStringUTF(""), JNI_FALSE, 0);
        jclass clientClass = env_->FindClass(testing::kClientClass);
        // The signature has to match the Java factory exactly; otherwise JNI returns a null method
        // ID and leaves a NoSuchMethodError pending.
        jmethodID create = env_->GetStaticMethodID(
            clientClass, "create",
            "(Ljava/lang/String;Lcom/zelkor/conversations/ConversationsClientImpl$ClientMetadata;"
            "Lcom/zelkor/conversations/ConversationsClientImpl$Properties;Ljava/lang/String;"
            "Lcom/zelkor/conversations/ConversationsClientListener;Lcom/zelkor/conversations/CallbackListener;"
            "Lcom/zelkor/conversations/StatusListener;)Lcom/zelkor/conversations/ConversationsClientImpl;");
        jstring token = env_->NewStringUTF("secret-access-token");
        jobject client = env_->CallStaticObjectMethod(clientClass, create, token, metadata, properties, nothing,
                                                      events_.get(), creation_.get(), registration_.get());
        qrx::testing::expectNoException(env_);
        // Taken before the assertion, so that TearDown can shut the client down if a later step
        // fails.
        client_.reset(client);
        ASSERT_TRUE(client_);
        // Once the creation thread has made the transport and the messaging client.
        ASSERT_TRUE(capture_.waitFor("Completed ChatClient nativeCreate()", std::chrono::seconds(30)));
        // The handle leads to the native context behind the Java object. The pointer is borrowed,
        // as the Java client's dispose ends the context's use.
        ClientContext* context = ClientContext::fromHandle(handleOf(client_.get()));
        ASSERT_NE(context, nullptr);
        farEnd_.emplace(FarEnd::last());
        // The pump needs the client's executor, which can only be read from the context, so it
        // cannot be built earlier. It has to be running before connected() below, because the
        // client's requests start from there and need answers.
        pump_ = std::make_unique<FarEndPump>(*farEnd_, services_, ClientContext::load(context->executor));
        farEnd_->connected();
        // Blocks until synchronisation has completed, so the tests can list conversations without
        // waiting again.
        ASSERT_TRUE(clientRecord_.waitForCall(kSynchronised));
    }

    // Reads the Java field directly, without going through a getter. The class reference is
    // deleted at once and does not pile up in the fixture's frame.
    jlong handleOf(jobject object) {
        jclass objectClass = env_->GetObjectClass(object);
        const jlong handle = env_->GetLongField(object, jni_loom::GetFieldID(env_, objectClass, "nativeHandle", "J"));
        env_->DeleteLocalRef(objectClass);
        return handle;
    }

    // The seeded conversation, as the client lists it (a local reference).
    jobject conversation() {
        jobject list =
            callObject(env_, client_.get(), "getConversations", "()Lcom/zelkor/conversations/Conversations;");
        jobject mine = callObject(env_, list, "getMyConversations", "()Ljava/util/List;");
        // Only the seeded conversation may be listed. The check is an EXPECT because GoogleTest's
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(jni_loom::GlobalRef(mine).call<int>("size", "()I"), 1);
        return callObject(env_, mine, "get", "(I)Ljava/lang/Object;", 0);
    }

    // Until the conversation's collections are open: the client's synchronisation may
    // end with the conversation's document, before them.
    bool waitForCollections(jobject conversation, const JavaRecord& heard) {
        constexpr char kChanged[] = "onSynchronizationChanged(ConversationImpl)";
        for (;;) {
            // The events are counted before the status is read. If two were heard and a third
            // arrives just after the status was read, the wait for a third returns at once and the
            // status is read again. Counting afterwards would include that event and wait for a
            // fourth that may not come.
            const int changes = static_cast<int>(callsStartingWith(heard.calls(), kChanged).size());
            const std::string status =
                describe(env_, callObject(env_, conversation, "getSynchronizationStatus",
                                          "()Lcom/zelkor/conversations/Conversation$SynchronizationStatus;"));
            if (status == "ALL") return true;
            // Each further round needs one more event, so the loop does not spin; false means that
            // no further change was heard in time.
            if (!heard.waitForCall(kChanged, changes + 1)) return false;
        }
    }

    // Sends the text through Messages.sendMessage; the message the listener is given.
    jni_loom::GlobalRef send(jobject messages, const std::string& text) {
        jobject options = newJavaObject(env_, "com/zelkor/conversations/Messages$MessageOptions");
        // The returned options are ignored and the same object goes to sendMessage, so this relies
        // on setBody changing it in place.
        callObject(env_, options, "setBody", "(Ljava/lang/String;)Lcom/zelkor/conversations/Messages$MessageOptions;",
                   jni_loom::JavaStringFromStdString(env_, text));
        jni_loom::GlobalRef sent(newJavaObject(env_, "qrx/testing/WaitingCallback"));
        callVoid(env_, messages, "sendMessage",
                 "(Lcom/zelkor/conversations/Messages$MessageOptions;Lcom/zelkor/conversations/CallbackListener;)V",
                 options, sent.get());
        return answerOf(sent);
    }

    // The value the waiting callback was given once it succeeded (null otherwise).
    jni_loom::GlobalRef answerOf(const jni_loom::GlobalRef& callback) {
        // Waits first, since the answer may come from another thread; the record and the value are
        // read only after that.
        EXPECT_TRUE(callback.call<bool>("awaitCall", "(J)Z", kWait));
        // Comparing the whole record also rules out an error or a second answer.
        EXPECT_EQ(callback.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
        return jni_loom::GlobalRef(callObject(env_, callback.get(), "value", "()Ljava/lang/Object;"));
    }

    // The page a Messages native hands its listener; the call is given the listener.
    template <typename Call>
    std::vector<jni_loom::GlobalRef> page(Call call) {
        // Each page gets a fresh listener, so its record holds one answer only. The Java list is
        // then copied in order into global references, which stay valid independently of the local
        // frame.
        jni_loom::GlobalRef paged(newJavaObject(env_, "qrx/testing/WaitingCallback"));
        call(paged.get());
        jni_loom::GlobalRef list = answerOf(paged);
        std::vector<jni_loom::GlobalRef> elements;
        // A null list becomes an empty vector, which the callers' ElementsAre and size checks
        // report as a failure.
        if (!list) return elements;
        const int size = list.call<int>("size", "()I");
        for (int i = 0; i < size; ++i)
            elements.emplace_back(callObject(env_, list.get(), "get", "(I)Ljava/lang/Object;", i));
        return elements;
    }

    std::vector<jni_loom::GlobalRef> lastMessages(jobject messages, jint count) {
        return page([&](jobject listener) {
            callVoid(env_, messages, "nativeGetLastMessages", "(ILcom/zelkor/conversations/CallbackListener;)V", count,
                     listener);
        });
    }

    // The index is a jlong and the count a jint, in the order of the signature's J and I. The
    // message at the index itself belongs to the page.
    std::vector<jni_loom::GlobalRef> messagesBefore(jobject messages, jlong index, jint count) {
        return page([&](jobject listener) {
            callVoid(env_, messages, "nativeGetMessagesBefore", "(JILcom/zelkor/conversations/CallbackListener;)V",
                     index, count, listener);
        });
    }

    std::vector<std::string> bodies(const std::vector<jni_loom::GlobalRef>& messages) {
        std::vector<std::string> texts;
        for (const auto& message : messages) texts.push_back(textOf(env_, message.get(), "getBody"));
        return texts;
    }

    // Members are initialised from here down, and the order counts: the frame and the Java
    // listeners need env_, and clientRecord_ reads events_.
    JNIEnv* env_ = qrx::testing::JvmEnvironment::env();
    // Holds the local references that the helpers return until the test is over.
    jni_loom::LocalFrame frame_{env_, 128};
    qrx::testing::ScopedLogger logger_{0};
    // Has to exist before create() runs, because create() waits for a log line from the creation
    // thread.
    qrx::testing::LogCapture capture_;
    std::shared_ptr<ClientServices> services_ = std::make_shared<ClientServices>(kIdentity);
    std::string sid_;
    jni_loom::GlobalRef events_{newJavaObject(env_, testing::kRecordingClientListener)};
    JavaRecord clientRecord_{env_, events_.get()};
    jni_loom::GlobalRef creation_{newJavaObject(env_, "qrx/testing/CreationListener")};
    // The status listener given to the factory; it answers for the push token registration, not
    // for the creation.
    jni_loom::GlobalRef registration_{newJavaObject(env_, "qrx/testing/WaitingStatus")};
    jni_loom::GlobalRef client_;
    // Empty until create() has a transport to attach to.
    std::optional<FarEnd> farEnd_;
    // Declared after farEnd_, from which it is built, so it would also be destroyed first.
    std::unique_ptr<FarEndPump> pump_;
};

TEST_F(ClientOverServicesTest, NativeCreateReachesSynchronisationCompletedAndRegistersAPushToken) {
    ASSERT_TRUE(creation_.call<bool>("awaitCall", "(J)Z", kWait));
    EXPECT_EQ(creation_.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
    // Two JNI references to one object need not be equal as pointers, so identity goes through
    // IsSameObject.
    EXPECT_TRUE(env_->IsSameObject(
        callObject(env_, creation_.get(), "created", "()Lcom/zelkor/conversations/ConversationsClient;"),
        client_.get()));
    EXPECT_EQ(describe(env_, callObject(env_, client_.get(), "getConnectionState",
                                        "()Lcom/zelkor/conversations/ConversationsClient$ConnectionState;")),
              "CONNECTED");
    EXPECT_EQ(textOf(env_, client_.get(), "getMyIdentity"), kIdentity);

    jobject general = conversation();
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(textOf(env_, general, "getSid"), sid_);
    EXPECT_EQ(textOf(env_, general, "getUniqueName"), kUniqueName);
    EXPECT_EQ(describe(env_, callObject(env_, general, "getStatus",
                                        "()Lcom/zelkor/conversations/Conversation$ConversationStatus;")),
              "JOINED");

    // The push registration service is reached through the same bridge.
    callVoid(env_, client_.get(), "registerFCMToken", "(Ljava/lang/String;)V", env_->NewStringUTF(kPushToken));
    ASSERT_TRUE(registration_.call<bool>("awaitCall", "(J)Z", kWait));
    EXPECT_EQ(registration_.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
    const auto registrations = services_->registration().registrations();
    // Fatal, because the next lines dereference begin(), which an empty map does not allow.
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations.begin()->second.at("channel_type"), "fcm");
    EXPECT_EQ(registrations.begin()->second.at("data").at("registration_id"), kPushToken);

    // One copy of the record, so that the three checks below judge the same calls.
    const std::string calls = clientRecord_.calls();
    // Other synchronisation states may appear as well; only COMPLETED is held to exactly one
    // report.
    EXPECT_THAT(callsStartingWith(calls, "onClientSynchronization("), ::testing::Contains(kSynchronised).Times(1));
    // A new observer hears the transport's state at once: not connected yet.
    EXPECT_THAT(callsStartingWith(calls, "onConnectionStateChange("),
                ::testing::ElementsAre("onConnectionStateChange(DISCONNECTED)", "onConnectionStateChange(CONNECTED)"));
    EXPECT_THAT(callsStartingWith(calls, "onError("), ::testing::IsEmpty());
}

// Follows two messages through three routes, the send callback, the listener's event and the paged
// lists, and expects one and the same Java object for each message on all of them.
TEST_F(ClientOverServicesTest, MessagesSentFromJavaAreHeardOnceAndPagedAsTheSameObjects) {
    jni_loom::GlobalRef general(conversation());
    ASSERT_TRUE(general);
    jni_loom::GlobalRef heard(newJavaObject(env_, testing::kRecordingConversationListener));
    general.call("addListener", "(Lcom/zelkor/conversations/ConversationListener;)V", heard.get());
    JavaRecord conversationRecord(env_, heard.get());
    // The listener was added first because the wait counts the events it records; without it no
    // change would be heard.
    ASSERT_TRUE(waitForCollections(general.get(), conversationRecord));
    jni_loom::GlobalRef messages(
        callObject(env_, general.get(), "getMessages", "()Lcom/zelkor/conversations/Messages;"));
    ASSERT_TRUE(messages);

    jni_loom::GlobalRef first = send(messages.get(), "Hello bob");
    ASSERT_TRUE(first);
    // Answered once its item is in the list: its index and sid are the service's.
    EXPECT_EQ(longOf(env_, first.get(), "getMessageIndex"), 2);
    EXPECT_EQ(textOf(env_, first.get(), "getBody"), "Hello bob");
    EXPECT_EQ(textOf(env_, first.get(), "getAuthor"), kIdentity);
    jni_loom::GlobalRef second = send(messages.get(), "Still there?");
    ASSERT_TRUE(second);
    EXPECT_EQ(longOf(env_, second.get(), "getMessageIndex"), 3);
    // Two messages of history and two sent here.
    EXPECT_EQ(services_->messaging().conversation(sid_)->messagesCount, 4);

    // The second one's event comes after the first one's: by then a repeat of the first would be there.
    ASSERT_TRUE(conversationRecord.waitForCall("onMessageAdded(MessageImpl)", 2));
    const auto added = conversationRecord.firstArguments("onMessageAdded");
    // Exactly two events, so neither message was announced twice.
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(env_->IsSameObject(added[0].get(), first.get()));
    EXPECT_TRUE(env_->IsSameObject(added[1].get(), second.get()));

    // Asks for more than there are: all four come back, oldest first.
    const auto last = lastMessages(messages.get(), 10);
    EXPECT_THAT(bodies(last), ::testing::ElementsAre(kHistory[0], kHistory[1], "Hello bob", "Still there?"));
    ASSERT_EQ(last.size(), 4u);
    EXPECT_TRUE(env_->IsSameObject(last[2].get(), first.get()));
    EXPECT_TRUE(env_->IsSameObject(last[3].get(), second.get()));

    // The page ends at index 2 and includes it: a count of 2 gives indexes 1 and 2, which are
    // bob's second message and the first one sent here.
    const auto before = messagesBefore(messages.get(), 2, 2);
    EXPECT_THAT(bodies(before), ::testing::ElementsAre(kHistory[1], "Hello bob"));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_TRUE(env_->IsSameObject(before[1].get(), first.get()));
    // A history message, which was never sent from Java, also keeps the object that the earlier
    // page gave it.
    EXPECT_TRUE(env_->IsSameObject(before[0].get(), last[1].get()));
}

}  // namespace
}  // namespace chat
