/*
 * Drives the native methods of a Java conversation wrapper and checks what comes back to Java,
 * what reaches the core and what is logged. A Java call goes through the wrapper's handle to a
 * context and from there to FakeChannel, which answers getters at once. For asynchronous
 * operations it records the call and keeps the callback, which the test then fires before it reads
 * the Java listener. The same natives are also tried on a disposed wrapper and on one with handle
 * 0. Log checks need the logger and the capture in place before the call, and sync() before the
 * lines are read.
 */
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "jni/ClientContext.h"
#include "jni/ConversationExports.h"
#include "jni/contexts.h"
#include "jni/converters.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "messaging/conversations/ZMConversationLimits.h"
#include "messaging/data/ZMResult.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/coreStandIns.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/LogCapture.h"

// The natives of ConversationImpl over a fake conversation behind a real context.
namespace chat {
namespace {

using qrx::testing::LogCapture;
using qrx::testing::ScopedLogger;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::callObject;
using testing::callVoid;
using testing::describe;

// Runs during static initialisation, before the fixture asks JvmEnvironment for its JNIEnv.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// The natives log under their exported JNI names, so this prefix plus the Java method name gives
// the start of an expected line.
constexpr char kPrefix[] = "Java_com_zelkor_conversations_ConversationImpl_";
constexpr char kStatusListener[] = "Lcom/zelkor/conversations/StatusListener;";

// The outcome with which the tests complete an operation; the second number is the error code, 0
// here.
std::shared_ptr<qrx::IZMResult> succeeded() { return std::make_shared<qrx::ZMResult>(200, 0, ""); }

// Only the timestamp and the index reach Java in these tests, so the author can simply repeat the
// sid.
class LastMessage : public qrx::IZMMessageDescriptor {
public:
    const std::string& getSid() const override { return sid_; }
    const std::string& getAuthor() const override { return sid_; }
    const std::string& getTimestamp() const override { return timestamp_; }
    int64_t getIndex() const override { return 42; }

private:
    // The strings are members because the getters return references, which must stay valid after
    // the call.
    std::string sid_ = "IM1";
    std::string timestamp_ = "2023-11-14T22:13:21.000Z";
};

// A conversation with a value in every field; its operations are recorded and
// their callbacks kept for the test to answer.
class FakeChannel : public testing::InertChannel {
public:
    // Null until a test sets it, as are the messages: this is the state of a conversation whose
    // collections have not been opened yet.
    std::shared_ptr<qrx::IZMMembers> getMembers() override { return members; }
    std::shared_ptr<qrx::IZMessages> getMessages() override { return messages; }
    std::shared_ptr<qrx::IZMConversationLimits> getConversationLimits() override { return limits; }
    std::string getFriendlyName() override { return "Friends"; }
    std::string getAttributes() override { return "{\"topic\":1}"; }
    // The core speaks in integers and the natives turn them into Java constants. The values here
    // give JOINED for status 1, MUTED for level 1, ALL for synchronisation 3 and INACTIVE for
    // state 2, as the getter table expects.
    int32_t getStatus() override { return 1; }
    int32_t getNotificationLevel() override { return 1; }
    int32_t getSynchronizationStatus() override { return 3; }
    std::string getSid() override { return "CH7"; }
    int32_t getType() override { return 1; }
    std::string getCreatedBy() override { return "alice"; }
    std::string getUniqueName() override { return "seven"; }
    std::string getDateUpdated() override { return "2023-11-14T22:13:20Z"; }
    std::string getDateCreated() override { return "2023-11-01T10:00:00Z"; }
    std::shared_ptr<qrx::IZMMessageDescriptor> getLastMessage() override { return lastMessage; }
    int32_t getState() override { return 2; }
    qrx::optional<int64_t> getStateDateUpdated() override { return stateDate; }

    void getUnconsumedMessagesCount(CountCallback callback) override { keep("getUnconsumedMessagesCount", callback); }
    void getMessagesCount(CountCallback callback) override { keep("getMessagesCount", callback); }
    void getMembersCount(CountCallback callback) override { keep("getMembersCount", callback); }
    // The argument becomes part of the recorded text, so an empty name shows as
    // "setFriendlyName()".
    void setFriendlyName(const std::string& name, qrx::ZMResultCallback callback) override {
        keep("setFriendlyName(" + name + ")", callback);
    }
    void setAttributes(const std::string& attributes, qrx::ZMResultCallback callback) override {
        keep("setAttributes(" + attributes + ")", callback);
    }
    void setUniqueName(const std::string& name, qrx::ZMResultCallback callback) override {
        keep("setUniqueName(" + name + ")", callback);
    }
    void join(qrx::ZMResultCallback callback) override { keep("join()", callback); }
    void leave(qrx::ZMResultCallback callback) override { keep("leave()", callback); }
    void destroy(qrx::ZMResultCallback callback) override { keep("destroy()", callback); }
    void setNotificationLevel(int32_t level, qrx::ZMResultCallback callback) override {
        keep("setNotificationLevel(" + std::to_string(level) + ")", callback);
    }
    // Takes no callback, so only the call is recorded and nothing is left for a test to answer.
    void typing() override { calls.push_back("typing()"); }

    std::shared_ptr<qrx::IZMMembers> members;
    std::shared_ptr<qrx::IZMessages> messages;
    std::shared_ptr<qrx::IZMConversationLimits> limits = std::make_shared<qrx::ZMConversationLimits>();
    std::shared_ptr<qrx::IZMMessageDescriptor> lastMessage = std::make_shared<LastMessage>();
    // In seconds; Java gets a Date in milliseconds, so this one reads as 1700000000000.
    qrx::optional<int64_t> stateDate = 1700000000;
    std::vector<std::string> calls;
    // Only the latest callback of each kind is kept, so a test answers one operation before it
    // starts the next.
    qrx::ZMResultCallback statusCallback;
    CountCallback countCallback;

private:
    // The type of the callback picks the overload: operations with a plain outcome land here,
    // counts in the one below.
    void keep(std::string call, qrx::ZMResultCallback callback) {
        calls.push_back(std::move(call));
        statusCallback = std::move(callback);
    }
    void keep(std::string call, CountCallback callback) {
        calls.push_back(std::move(call));
        countCallback = std::move(callback);
    }
};

class ConversationExportsTest : public ::testing::Test {
protected:
    // The natives are bound before a wrapper exists that could call them. Messages and
    // participants get just their dispose bound, which is all the collection test needs of them.
    void SetUp() override {
        testing::bindConversationNatives(env_);
        testing::bindDispose<MessagesContext>(env_, javaClass::kMessages);
        testing::bindDispose<MembersContext>(env_, javaClass::kParticipants);
        // The counts are static and would otherwise carry over from an earlier test.
        testing::Disposals::clear();
        // The wrapper comes from the client's cache, so clearing that cache disposes it; the
        // collection test relies on this.
        conversation_ = client_->conversationCache.getOrCreate(channel_, client_.get());
    }

    jobject get(jobject conversation, const char* method, const char* signature) {
        return callObject(env_, conversation, method, signature);
    }

    // A wrapper of its own class whose handle is 0.
    jobject handleZeroWrapper() { return testing::newWrapperObject(env_, javaClass::kConversationImpl, 0); }

    // For operations that only succeed or fail; it records a success as "onSuccess();".
    jobject newStatusListener() { return testing::newJavaObject(env_, "qrx/testing/Listeners$Status"); }
    // For operations that deliver a value; it records the type as in "onSuccess(Long);" and keeps
    // the value in lastValue.
    jobject newTypedListener() { return testing::newJavaObject(env_, "qrx/testing/Listeners$Typed"); }
    // Reads a listener's field as text. The JNI signature has to name the declared type, so
    // "calls" is looked up as a String and any other field as an Object.
    std::string field(jobject listener, const char* name) {
        jclass listenerClass = env_->GetObjectClass(listener);
        jobject value = env_->GetObjectField(listener, jni_loom::GetFieldID(env_, listenerClass, name,
                                                                            std::string(name) == "calls"
                                                                                ? "Ljava/lang/String;"
                                                                                : "Ljava/lang/Object;"));
        env_->DeleteLocalRef(listenerClass);
        return describe(env_, value);
    }

    // Initialised first, since the frame takes it; the frame then holds the local references of
    // the whole test.
    JNIEnv* env_ = qrx::testing::JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 128};
    // A real context with an empty first argument and null for the rest; the tests put a Java
    // client or a connection state into it where they need one.
    std::shared_ptr<ClientContext> client_ = std::make_shared<ClientContext>("", nullptr, nullptr);
    std::shared_ptr<FakeChannel> channel_ = std::make_shared<FakeChannel>();
    jobject conversation_ = nullptr;
};

struct Getter {
    const char* method;
    const char* signature;
    // The name the disposal check reports, or null for a getter that relies on the handle alone.
    const char* guardedAs;
    // What describe() makes of the answer for a live wrapper, in line with the values in
    // FakeChannel.
    const char* live;
};

// Each row is run against a live, a handle 0 and a disposed wrapper. The two rows without a guard
// name answer even after disposal, as long as the handle still leads to a context.
const std::vector<Getter> kGetters = {
    {"getSid", "()Ljava/lang/String;", "getSid", "CH7"},
    {"getFriendlyName", "()Ljava/lang/String;", "getFriendlyName", "Friends"},
    {"getUniqueName", "()Ljava/lang/String;", "getUniqueName", "seven"},
    {"nativeGetAttributes", "()Ljava/lang/String;", nullptr, "{\"topic\":1}"},
    {"getCreatedBy", "()Ljava/lang/String;", "getCreatedBy", "alice"},
    {"getDateCreated", "()Ljava/lang/String;", "getDateCreated", "2023-11-01T10:00:00Z"},
    {"getDateUpdated", "()Ljava/lang/String;", "getDateUpdated", "2023-11-14T22:13:20Z"},
    {"getNotificationLevel", "()Lcom/zelkor/conversations/Conversation$NotificationLevel;", "getNotificationLevel",
     "MUTED"},
    {"getStatus", "()Lcom/zelkor/conversations/Conversation$ConversationStatus;", "getStatus", "JOINED"},
    {"getSynchronizationStatus", "()Lcom/zelkor/conversations/Conversation$SynchronizationStatus;",
     "getSynchronizationStatus", "ALL"},
    {"getState", "()Lcom/zelkor/conversations/Conversation$ConversationState;", "getState", "INACTIVE"},
    {"getStateDateUpdatedAsDate", "()Ljava/util/Date;", "getStateDateUpdatedAsDate", "1700000000000"},
    {"nativeGetLastMessageDate", "()Ljava/lang/String;", nullptr, "2023-11-14T22:13:21.000Z"},
    {"getLastMessageIndex", "()Ljava/lang/Long;", "getLastMessageIndex", "42"},
};

// The live and handle 0 checks come first and the disposed ones in a second loop, because marking
// the wrapper disposed is not undone within the test.
TEST_F(ConversationExportsTest, GettersOfALiveADisposedAndAHandleZeroWrapper) {
    ScopedLogger logger(1);
    jobject zero = handleZeroWrapper();
    for (const auto& getter : kGetters) {
        SCOPED_TRACE(getter.method);
        // A frame for each row keeps the local references of the whole table from adding up.
        jni_loom::LocalFrame frame(env_, 16);
        EXPECT_EQ(describe(env_, get(conversation_, getter.method, getter.signature)), getter.live);

        LogCapture capture;
        // With handle 0 the getter still returns, giving null, and two lines are logged: one from
        // the lookup of the context and one from the getter itself.
        EXPECT_EQ(describe(env_, get(zero, getter.method, getter.signature)), "null");
        capture.sync();
        EXPECT_THAT(capture.texts(), Contains(HasSubstr("getChannelPtrFromNativeHandle detected null channelContext")));
        EXPECT_THAT(capture.texts(),
                    Contains(HasSubstr(std::string(kPrefix) + getter.method + " detected null channel")));
    }

    // Marks the Java object only. The native context stays behind the handle, which is why the
    // unguarded getters below still return their live values.
    testing::markDisposed(env_, conversation_);
    for (const auto& getter : kGetters) {
        SCOPED_TRACE(getter.method);
        jni_loom::LocalFrame frame(env_, 16);
        LogCapture capture;
        const std::string answer = describe(env_, get(conversation_, getter.method, getter.signature));
        capture.sync();
        const std::string refusal = std::string("Attempt to use disposed object in Channel#") +
                                    (getter.guardedAs ? getter.guardedAs : getter.method);
        // A guarded getter answers null and names itself in the refusal; an unguarded one must
        // answer as before and log no refusal.
        if (getter.guardedAs) {
            EXPECT_EQ(answer, "null");
            EXPECT_THAT(capture.texts(), Contains(HasSubstr(refusal)));
        } else {
            EXPECT_EQ(answer, getter.live);
            EXPECT_THAT(capture.texts(), Not(Contains(HasSubstr("Attempt to use disposed object"))));
        }
    }
    // Java's dispose now does nothing; the context goes as a disposed wrapper's would.
    callVoid(env_, conversation_, "nativeDispose", "()V");
}

// Seconds are multiplied by 1000 in 64 bits: 4102444800 is already above 2147483647, the largest
// signed 32-bit value, and must arrive as 4102444800000. Without a date, Java gets null and not
// the epoch.
TEST_F(ConversationExportsTest, TheStateDateIsInMillisecondsBeyondTheThirtyTwoBitRangeAndNullWithoutOne) {
    const struct {
        qrx::optional<int64_t> seconds;
        const char* date;
    } cases[] = {{1700000000, "1700000000000"}, {4102444800, "4102444800000"}, {std::nullopt, "null"}};
    for (const auto& date : cases) {
        channel_->stateDate = date.seconds;
        EXPECT_EQ(describe(env_, get(conversation_, "getStateDateUpdatedAsDate", "()Ljava/util/Date;")), date.date);
    }
}

// Both getters read the same message descriptor, so one null descriptor has to turn both answers
// into null, each with a log line under its own method name.
TEST_F(ConversationExportsTest, WithoutALastMessageItsDateAndIndexAreNull) {
    ScopedLogger logger(1);
    channel_->lastMessage = nullptr;
    for (const char* method : {"nativeGetLastMessageDate", "getLastMessageIndex"}) {
        SCOPED_TRACE(method);
        LogCapture capture;
        // The index is a boxed Long and the date a String, so the signature follows the method.
        const char* signature = std::string(method) == "getLastMessageIndex" ? "()Ljava/lang/Long;"
                                                                              : "()Ljava/lang/String;";
        EXPECT_EQ(describe(env_, get(conversation_, method, signature)), "null");
        capture.sync();
        EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(kPrefix) + method + " detected null message")));
    }
}

// Reads the fields of the Java limits object directly, so both the core's defaults and their place
// in the object are checked: a count of 10, two sizes of 150 and two separate lists of types.
TEST_F(ConversationExportsTest, DefaultLimitsReachJavaWithBothTypeLists) {
    jni_loom::GlobalRef limits(get(conversation_, "nativeGetConversationLimits",
                                   "()Lcom/zelkor/conversations/ConversationLimits;"));
    ASSERT_TRUE(limits);
    jclass limitsClass = env_->GetObjectClass(limits.get());
    const auto intField = [&](const char* name) {
        return env_->GetIntField(limits.get(), jni_loom::GetFieldID(env_, limitsClass, name, "I"));
    };
    const auto listField = [&](const char* name) {
        return describe(env_, env_->GetObjectField(limits.get(),
                                                   jni_loom::GetFieldID(env_, limitsClass, name, "Ljava/util/List;")));
    };
    EXPECT_EQ(intField("mediaAttachmentsCountLimit"), 10);
    EXPECT_EQ(intField("mediaAttachmentSizeLimitInMb"), 150);
    EXPECT_EQ(intField("mediaAttachmentsTotalSizeLimitInMb"), 150);
    EXPECT_EQ(listField("emailBodiesAllowedMimeTypes"), "[text/plain, text/html]");
    EXPECT_EQ(listField("emailHistoriesAllowedMimeTypes"), "[text/plain, text/html]");

    // Logging matters only for the second half, where the core has no limits and Java gets null
    // with a log line.
    ScopedLogger logger(1);
    LogCapture capture;
    channel_->limits = nullptr;
    EXPECT_EQ(get(conversation_, "nativeGetConversationLimits", "()Lcom/zelkor/conversations/ConversationLimits;"),
              nullptr);
    capture.sync();
    EXPECT_THAT(capture.texts(),
                Contains(HasSubstr(std::string(kPrefix) + "nativeGetConversationLimits detected null conversationLimits")));
}

// The context can exist before its Java client is set, so the getter must cope with an empty
// reference and then return the very object once it is there.
TEST_F(ConversationExportsTest, ChatClientIsNullUntilTheClientObjectIsSetThenThatObject) {
    constexpr char kSignature[] = "()Lcom/zelkor/conversations/ConversationsClient;";
    EXPECT_EQ(get(conversation_, "chatClient", kSignature), nullptr);
    jobject javaClient = testing::newWrapperObject(env_, "com/zelkor/conversations/ConversationsClientImpl", 0);
    client_->javaClient = jni_loom::GlobalRef(javaClient);
    EXPECT_TRUE(env_->IsSameObject(get(conversation_, "chatClient", kSignature), javaClient));
    // Leaves the context without a Java client again, as SetUp made it.
    client_->javaClient = jni_loom::GlobalRef();
}

struct CollectionCase {
    const char* method;
    const char* signature;
    // Set on the context before the call; it only picks the warning, since the answer is null
    // either way.
    int32_t connectionState;
    const char* warning;
};

// The fake has neither collection here. When connected, the caller is told to wait for
// synchronisation; any other state tried here, connecting included, gives the "disconnected" text.
TEST_F(ConversationExportsTest, ACollectionNotThereYetIsNullWithALineThatDependsOnTheConnection) {
    ScopedLogger logger(1);
    const CollectionCase cases[] = {
        {"nativeGetMessages", "()Lcom/zelkor/conversations/Messages;", connection_state::kConnected,
         "No messages available, wait for channel synchronization to reach ALL state"},
        {"nativeGetMessages", "()Lcom/zelkor/conversations/Messages;", connection_state::kDisconnected,
         "Chat lib disconnected, no messages available"},
        {"nativeGetMembers", "()Lcom/zelkor/conversations/Participants;", connection_state::kConnected,
         "No members available, wait for channel synchronization to reach ALL state"},
        {"nativeGetMembers", "()Lcom/zelkor/conversations/Participants;", connection_state::kConnecting,
         "Chat lib disconnected, no members available"},
    };
    for (const auto& collection : cases) {
        SCOPED_TRACE(std::string(collection.method) + " " + collection.warning);
        client_->connectionState = collection.connectionState;
        LogCapture capture;
        EXPECT_EQ(get(conversation_, collection.method, collection.signature), nullptr);
        capture.sync();
        EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string("Conversation(native) | ") + collection.warning)));
    }
}

// Asking twice must give the same Java object, because the wrapper is kept and not built anew for
// each call.
TEST_F(ConversationExportsTest, ACollectionIsOneWrapperThatGoesWithTheConversationWrapper) {
    channel_->messages = std::make_shared<testing::InertMessages>();
    channel_->members = std::make_shared<testing::InertMembers>();
    jobject messages = get(conversation_, "nativeGetMessages", "()Lcom/zelkor/conversations/Messages;");
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(env_->IsSameObject(messages, get(conversation_, "nativeGetMessages",
                                                 "()Lcom/zelkor/conversations/Messages;")));
    jobject members = get(conversation_, "nativeGetMembers", "()Lcom/zelkor/conversations/Participants;");
    ASSERT_NE(members, nullptr);
    EXPECT_TRUE(env_->IsSameObject(members, get(conversation_, "nativeGetMembers",
                                                 "()Lcom/zelkor/conversations/Participants;")));

    // Disposing the conversation disposes both, once each.
    client_->conversationCache.clear();
    // Nothing was disposed directly: both collections follow the conversation wrapper when the
    // cache lets it go.
    EXPECT_TRUE(testing::isDisposed(env_, messages));
    EXPECT_TRUE(testing::isDisposed(env_, members));
    // Two entries with a count of 1 each: no third object was disposed and neither collection was
    // disposed twice.
    EXPECT_EQ(testing::Disposals::counts().size(), 2u);
    for (const auto& disposal : testing::Disposals::counts()) EXPECT_EQ(disposal.second, 1);
}

struct CountCase {
    const char* method;
    const char* operation;
    // What the core delivers; nullopt stands for a count that is not known.
    qrx::optional<int32_t> value;
    const char* delivered;
};

// An unknown unconsumed count reaches Java as null, while the other two turn it into 0. A value
// that is there passes unchanged, even -1.
TEST_F(ConversationExportsTest, CountsAreBoxedAndOnlyTheUnconsumedOneMayBeNull) {
    ScopedLogger logger(1);
    const CountCase cases[] = {
        {"nativeGetUnconsumedMessagesCount", "getUnconsumedMessagesCount", std::nullopt, "null"},
        {"nativeGetMessagesCount", "getMessagesCount", std::nullopt, "0"},
        {"nativeGetMembersCount", "getMembersCount", std::nullopt, "0"},
        {"nativeGetMessagesCount", "getMessagesCount", -1, "-1"},
        {"nativeGetUnconsumedMessagesCount", "getUnconsumedMessagesCount", 7, "7"},
    };
    for (const auto& count : cases) {
        SCOPED_TRACE(count.operation);
        jni_loom::LocalFrame frame(env_, 16);
        LogCapture capture;
        jobject listener = newTypedListener();
        callVoid(env_, conversation_, count.method, "(Lcom/zelkor/conversations/CallbackListener;)V", listener);
        // Fatal, so that the next line does not call an empty callback.
        ASSERT_TRUE(channel_->countCallback);
        channel_->countCallback(succeeded(), count.value);
        // The recorded type shows that the 32-bit count was boxed as a Long; an Integer would be
        // recorded differently.
        EXPECT_EQ(field(listener, "calls"), "onSuccess(Long);");
        EXPECT_EQ(field(listener, "lastValue"), count.delivered);
        capture.sync();
        EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(count.operation) + " channel sid|CH7|")));
        EXPECT_THAT(capture.texts(),
                    Contains(HasSubstr(std::string(count.operation) + " succeeded. Calling java listener.")));
    }
}

struct OperationCase {
    const char* method;
    const char* argument;  // "level": the MUTED constant; null: a null string
    // Tells a null string, which is still passed as an argument, from an operation that takes the
    // listener alone.
    bool hasArgument;
    // The one call the fake must have recorded, with its argument as the core receives it.
    const char* coreCall;
    // The start of the line logged when the operation begins; the sid follows it.
    const char* debugText;
    // The name used in the line logged when the operation has succeeded.
    const char* operation;
};

// Builds the Java constant from the core's integer 1, so the test covers the whole way round: 1
// becomes MUTED in Java and must come back to the core as 1.
jobject mutedLevel(JNIEnv* env) {
    return fromInt(env, enums::kNotificationLevel, 1);
}

// A null Java string reaches the core as an empty one, so the row with a null name expects
// "setFriendlyName()".
TEST_F(ConversationExportsTest, OperationsHandTheirArgumentToTheCoreAndTheOutcomeToTheListener) {
    ScopedLogger logger(1);
    const OperationCase cases[] = {
        {"nativeSetFriendlyName", nullptr, true, "setFriendlyName()", "Update name for channel sid|",
         "update channel name"},
        {"nativeSetFriendlyName", "Team", true, "setFriendlyName(Team)", "Update name for channel sid|",
         "update channel name"},
        {"nativeSetUniqueName", nullptr, true, "setUniqueName()", "Update unique name for channel sid|",
         "update channel unique name"},
        {"nativeSetAttributes", "{\"a\":2}", true, "setAttributes({\"a\":2})", "Update attributes name for channel sid|",
         "update channel attributes"},
        {"nativeSetNotificationLevel", "level", true, "setNotificationLevel(1)",
         "Update notification level for channel sid|", "update channel notification level"},
        {"nativeJoin", nullptr, false, "join()", "Joining channel sid|", "join channel"},
        {"nativeLeave", nullptr, false, "leave()", "Leaving channel sid|", "leave channel"},
        {"nativeDestroy", nullptr, false, "destroy()", "Destroying channel sid|", "destroy channel"},
    };
    for (const auto& operation : cases) {
        SCOPED_TRACE(operation.coreCall);
        jni_loom::LocalFrame frame(env_, 16);
        // The fake is shared by all rows; without this the comparison below would also see the
        // calls of earlier ones.
        channel_->calls.clear();
        LogCapture capture;
        jobject listener = newStatusListener();
        // The three shapes differ in their JNI signature: listener only, a level and a listener,
        // or a string and a listener.
        if (!operation.hasArgument) {
            callVoid(env_, conversation_, operation.method, (std::string("(") + kStatusListener + ")V").c_str(),
                     listener);
        } else if (operation.argument && std::string(operation.argument) == "level") {
            callVoid(env_, conversation_, operation.method,
                     "(Lcom/zelkor/conversations/Conversation$NotificationLevel;"
                     "Lcom/zelkor/conversations/StatusListener;)V",
                     mutedLevel(env_), listener);
        } else {
            jstring text = operation.argument ? env_->NewStringUTF(operation.argument) : nullptr;
            callVoid(env_, conversation_, operation.method,
                     (std::string("(Ljava/lang/String;") + kStatusListener + ")V").c_str(), text, listener);
        }
        // Comparing the whole vector also shows that the core was called just once.
        EXPECT_EQ(channel_->calls, std::vector<std::string>{operation.coreCall});
        // The listener stays silent until the core answers; starting an operation must not count
        // as success.
        EXPECT_EQ(field(listener, "calls"), "");
        // Plays the core's answer, which has to reach the listener exactly once.
        channel_->statusCallback(succeeded());
        EXPECT_EQ(field(listener, "calls"), "onSuccess();");
        capture.sync();
        EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(operation.debugText) + "CH7|")));
        EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string("Conversation(native) | ") + operation.operation +
                                                        " succeeded. Calling java listener.")));
    }
}

// The result carries two numbers, 403 and 50403; Java's getCode must return the second.
TEST_F(ConversationExportsTest, AFailedOperationReachesOnErrorWithTheResultsCodeAndMessage) {
    jobject listener = newStatusListener();
    callVoid(env_, conversation_, "nativeJoin", "(Lcom/zelkor/conversations/StatusListener;)V", listener);
    channel_->statusCallback(std::make_shared<qrx::ZMResult>(403, 50403, "Forbidden"));
    EXPECT_EQ(field(listener, "calls"), "onError;");
    jclass listenerClass = env_->GetObjectClass(listener);
    // Taken as an object and not through field(), which would flatten it to text before its
    // getters could be called.
    jni_loom::GlobalRef errorInfo(
        env_->GetObjectField(listener, jni_loom::GetFieldID(env_, listenerClass, "lastValue", "Ljava/lang/Object;")));
    EXPECT_EQ(errorInfo.call<int>("getCode", "()I"), 50403);
    EXPECT_EQ(errorInfo.call<std::string>("getMessage", "()Ljava/lang/String;"), "Forbidden");
}

// With handle 0 there is no core to ask, and the listener hears neither success nor an error; the
// error line in the log is the only sign.
TEST_F(ConversationExportsTest, WithoutAChannelAnOperationCallsNoListenerAndLogsAnError) {
    ScopedLogger logger(1);
    LogCapture capture;
    jobject zero = handleZeroWrapper();
    jobject listener = newStatusListener();
    callVoid(env_, zero, "nativeJoin", "(Lcom/zelkor/conversations/StatusListener;)V", listener);
    callVoid(env_, zero, "typing", "()V");
    EXPECT_EQ(field(listener, "calls"), "");
    capture.sync();
    // Judges the first entry that contains the text and is true only if that entry has error
    // priority; a line that was not logged gives false.
    const auto errorLine = [&](const std::string& text) {
        for (const auto& entry : capture.entries()) {
            if (entry.text.find(text) != std::string::npos) return entry.priority == qrx::platform::LogPriority::Error;
        }
        return false;
    };
    EXPECT_TRUE(errorLine(std::string(kPrefix) + "nativeJoin detected null channel"));
    EXPECT_TRUE(errorLine(std::string(kPrefix) + "typing detected null channel"));
}

TEST_F(ConversationExportsTest, TypingReachesTheCoreUnlessTheWrapperIsDisposed) {
    callVoid(env_, conversation_, "typing", "()V");
    EXPECT_EQ(channel_->calls, std::vector<std::string>{"typing()"});
    testing::markDisposed(env_, conversation_);
    callVoid(env_, conversation_, "typing", "()V");
    // Still the one call from before: the disposed wrapper stopped the second one before it
    // reached the core.
    EXPECT_EQ(channel_->calls.size(), 1u);
    // The wrapper is already marked disposed, so the native is called directly to let the context
    // go.
    callVoid(env_, conversation_, "nativeDispose", "()V");
}

// A wrapper without a context can still be disposed: the call returns normally and leaves one line
// that names the missing context.
TEST_F(ConversationExportsTest, DisposeWithoutAContextOnlyLogs) {
    ScopedLogger logger(1);
    LogCapture capture;
    callVoid(env_, handleZeroWrapper(), "nativeDispose", "()V");
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(kPrefix) + "nativeDispose detected null context")));
}

}  // namespace
}  // namespace chat
