/*
 * Drives the native methods behind the Java conversation list through JNI and checks what reaches
 * Java, the channel layer and the log. The fixture puts a fake channel list behind a real context,
 * and its wrapper comes from the client's cache. Asynchronous natives only park a callback in the
 * fake, so a test calls the native, fires the parked callback itself and then reads what the Java
 * listener recorded. Expected objects are fetched through the same client caches the results are
 * compared with, so the checks are on object identity, not on equality.
 */
#include <gmock/gmock.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "jni/ClientContext.h"
#include "jni/ConversationListExports.h"
#include "jni/contexts.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "messaging/data/IZMChannelOptions.h"
#include "messaging/data/ZMResult.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/coreStandIns.h"
#include "tests/jni/javaObjects.h"
#include "tests/messaging/data/StubChannels.h"
#include "tests/support/LogCapture.h"

// The natives of Conversations over a fake conversation list behind a real context.
namespace chat {
namespace {

using qrx::testing::LogCapture;
using qrx::testing::ScopedLogger;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::callObject;
using testing::callVoid;
using testing::describe;

// Kept for the side effect of its initializer, which registers the JVM environment during static
// initialization, before the tests run and the fixture asks for its JNIEnv.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// Start of the log text expected from a native that lacks something; the tests append the method
// name, " detected null " and the missing piece.
constexpr char kPrefix[] = "Java_com_zelkor_conversations_Conversations_";
constexpr char kGetSignature[] = "(Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V";
// Three strings and then the listener. JNI finds a method by name and descriptor, so this has to
// match the Java declaration exactly, and the arguments at each call have to follow the same
// order.
constexpr char kCreateSignature[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V";

// A conversation of a type: 0 public, 1 private.
class TypedChannel : public testing::InertChannel {
public:
    explicit TypedChannel(int32_t type) : type_(type) {}
    int32_t getType() override { return type_; }

private:
    int32_t type_;
};

// Records what the natives ask for and never answers by itself. Holding the callback back lets a
// test look at the state between request and completion, and choose the result.
class FakeChannels : public qrx::testing::StubChannels {
public:
    ChannelList getUserChannels() override { return userChannels; }
    void getChannel(const std::string& id, ChannelCallback callback) override {
        asked.push_back("getChannel(" + id + ")");
        // Only the latest callback is kept: a second request replaces an unanswered one. Firing it
        // does not clear it, so a test can run the same callback again.
        pending = std::move(callback);
    }
    void createConversation(std::shared_ptr<qrx::IZMChannelOptions> options, ChannelCallback callback) override {
        // Shared ownership keeps the options readable after the native call has returned.
        created = std::move(options);
        pending = std::move(callback);
    }
    std::list<std::shared_ptr<qrx::IZMember>> getMembersByIdentity(const std::string& identity) override {
        asked.push_back("getMembersByIdentity(" + identity + ")");
        // The same members come back whatever the identity, so a test checks the identity through
        // asked.
        return members;
    }

    ChannelList userChannels;
    std::list<std::shared_ptr<qrx::IZMember>> members;
    std::vector<std::string> asked;
    std::shared_ptr<qrx::IZMChannelOptions> created;
    ChannelCallback pending;
};

// The defaults suit successes, where only the status matters; failures pass a code and a message
// as well.
std::shared_ptr<qrx::IZMResult> result(int32_t status, int32_t code = 0, std::string message = "") {
    return std::make_shared<qrx::ZMResult>(status, code, std::move(message));
}

class ConversationListExportsTest : public ::testing::Test {
protected:
    // The natives are bound before any Java wrapper calls them. The list wrapper shares ownership
    // of the fake but receives the client as a raw pointer, so it does not keep the client alive.
    void SetUp() override {
        testing::bindConversationNatives(env_);
        testing::bindConversationListNatives(env_);
        testing::bindDispose<MemberContext>(env_, javaClass::kParticipantImpl);
        list_ = client_->conversationListCache.getOrCreate(channels_, client_.get());
    }

    // Goes through the client's own cache, so a native that built a second wrapper for the same
    // channel would fail an IsSameObject check against this one.
    jobject conversationOf(const std::shared_ptr<qrx::IZMChannel>& channel) {
        return client_->conversationCache.getOrCreate(channel, client_.get());
    }

    // The elements of a java.util.List.
    std::vector<jobject> elements(jobject list) {
        jni_loom::GlobalRef ref(list);
        std::vector<jobject> result;
        const int size = ref.call<int>("size", "()I");
        // Each element is a local reference, so it is valid only until the enclosing local frame
        // is popped.
        for (int i = 0; i < size; ++i) result.push_back(callObject(env_, list, "get", "(I)Ljava/lang/Object;", i));
        return result;
    }

    jobject newListener() { return testing::newJavaObject(env_, "qrx/testing/Listeners$Erased"); }
    jobject listenerField(jobject listener, const char* name, const char* signature) {
        jclass listenerClass = env_->GetObjectClass(listener);
        // The class reference is released here, but the returned value stays a local reference
        // that belongs to the current frame.
        jobject value = env_->GetObjectField(listener, jni_loom::GetFieldID(env_, listenerClass, name, signature));
        env_->DeleteLocalRef(listenerClass);
        return value;
    }
    // The record accumulates over the listener's life: a success followed by a failure reads
    // "onSuccess(Object);onError;".
    std::string calls(jobject listener) { return describe(env_, listenerField(listener, "calls", "Ljava/lang/String;")); }
    jobject lastValue(jobject listener) { return listenerField(listener, "lastValue", "Ljava/lang/Object;"); }
    // The listener keeps the argument of its last callback in one field, for success and error
    // alike, so this is meaningful only after onError. Code 102 with the message "empty channel
    // id" gives "102 empty channel id".
    std::string lastError(jobject listener) {
        jni_loom::GlobalRef error(lastValue(listener));
        return std::to_string(error.call<int>("getCode", "()I")) + " " +
               error.call<std::string>("getMessage", "()Ljava/lang/String;");
    }

    JNIEnv* env_ = qrx::testing::JvmEnvironment::env();
    // Has to stay below env_, because members are initialized in declaration order and the frame
    // is opened on that env. Being declared before the client and the fake, it is also destroyed
    // after them.
    jni_loom::LocalFrame frame_{env_, 64};
    std::shared_ptr<ClientContext> client_ = std::make_shared<ClientContext>("", nullptr, nullptr);
    std::shared_ptr<FakeChannels> channels_ = std::make_shared<FakeChannels>();
    jobject list_ = nullptr;
};

TEST_F(ConversationListExportsTest, MyConversationsLeaveThePublicOnesOutAndKeepTheOrder) {
    auto first = std::make_shared<TypedChannel>(1);
    auto open = std::make_shared<TypedChannel>(0);
    auto last = std::make_shared<TypedChannel>(1);
    channels_->userChannels = {first, open, last};
    auto mine = elements(callObject(env_, list_, "nativeGetMyConversations", "()Ljava/util/List;"));
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_TRUE(env_->IsSameObject(mine[0], conversationOf(first)));
    EXPECT_TRUE(env_->IsSameObject(mine[1], conversationOf(last)));

    channels_->userChannels = {open};
    // With nothing but public conversations the answer is an empty ArrayList, not null; null is
    // what the natives return when their context is incomplete.
    jobject none = callObject(env_, list_, "nativeGetMyConversations", "()Ljava/util/List;");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(testing::isInstanceOf(env_, none, "java/util/ArrayList"));
    EXPECT_TRUE(elements(none).empty());
}

// One completion and what the listener should see. A null error marks the case that succeeds.
struct FetchCase {
    const char* name;
    std::shared_ptr<qrx::IZMResult> result;
    std::shared_ptr<qrx::IZMChannel> channel;
    const char* calls;
    const char* error;
};

TEST_F(ConversationListExportsTest, AFetchedConversationReachesJavaOnlyWhenItIsNotPublic) {
    auto mine = std::make_shared<TypedChannel>(1);
    // A status of 200 is not enough: a public channel and a null channel both become error -8. For
    // real failures the code and message pass through, not the status, so 404 with 50350 reports
    // 50350.
    const FetchCase cases[] = {
        {"private", result(200), mine, "onSuccess(Object);", nullptr},
        {"public", result(200), std::make_shared<TypedChannel>(0), "onError;", "-8 Conversation not found"},
        {"none", result(200), nullptr, "onError;", "-8 Conversation not found"},
        {"failed", result(404, 50350, "Conversation not found by service"), nullptr, "onError;",
         "50350 Conversation not found by service"},
        {"empty id", result(102, 102, "empty channel id"), nullptr, "onError;", "102 empty channel id"},
    };
    for (const auto& fetch : cases) {
        SCOPED_TRACE(fetch.name);
        // Frees the local references of each round, so the cases do not pile up in the fixture's
        // frame.
        jni_loom::LocalFrame frame(env_, 16);
        jobject listener = newListener();
        callVoid(env_, list_, "nativeGetConversation", kGetSignature, env_->NewStringUTF("CH9"), listener);
        // Nothing may reach the listener before the completion arrives.
        EXPECT_EQ(calls(listener), "");
        channels_->pending(fetch.result, fetch.channel);
        EXPECT_EQ(calls(listener), fetch.calls);
        if (fetch.error) {
            EXPECT_EQ(lastError(listener), fetch.error);
        } else {
            EXPECT_TRUE(env_->IsSameObject(lastValue(listener), conversationOf(mine)));
        }
    }
    EXPECT_EQ(channels_->asked.front(), "getChannel(CH9)");
}

TEST_F(ConversationListExportsTest, TwoLookupsOfOneConversationGiveOneJavaObject) {
    auto mine = std::make_shared<TypedChannel>(1);
    jobject first = newListener();
    callVoid(env_, list_, "nativeGetConversation", kGetSignature, env_->NewStringUTF("CH9"), first);
    channels_->pending(result(200), mine);
    jobject second = newListener();
    // A different lookup text that ends at the same channel: the Java object has to follow the
    // channel, not the string it was asked for with.
    callVoid(env_, list_, "nativeGetConversation", kGetSignature, env_->NewStringUTF("unique"), second);
    channels_->pending(result(200), mine);
    ASSERT_NE(lastValue(first), nullptr);
    EXPECT_TRUE(env_->IsSameObject(lastValue(first), lastValue(second)));
}

TEST_F(ConversationListExportsTest, ACreationSendsTheThreeTextsInTheirFieldsAndNoType) {
    ScopedLogger logger(1);
    LogCapture capture;
    jobject listener = newListener();
    // Null strings have to arrive as empty ones, while the type stays unset instead of getting a
    // default.
    callVoid(env_, list_, "nativeCreateConversation", kCreateSignature, nullptr, nullptr, nullptr, listener);
    ASSERT_TRUE(channels_->created);
    EXPECT_EQ(channels_->created->getFriendlyName(), "");
    EXPECT_EQ(channels_->created->getUniqueName(), "");
    EXPECT_EQ(channels_->created->getAttributes(), "");
    EXPECT_FALSE(channels_->created->getType().has_value());

    callVoid(env_, list_, "nativeCreateConversation", kCreateSignature, env_->NewStringUTF("Team"),
             env_->NewStringUTF("team-1"), env_->NewStringUTF("{\"a\":1}"), listener);
    EXPECT_EQ(channels_->created->getFriendlyName(), "Team");
    EXPECT_EQ(channels_->created->getUniqueName(), "team-1");
    EXPECT_EQ(channels_->created->getAttributes(), "{\"a\":1}");
    EXPECT_FALSE(channels_->created->getType().has_value());

    auto created = std::make_shared<TypedChannel>(1);
    // This is the callback of the second creation, which replaced the first one in the fake. The
    // first never runs, so one onSuccess is recorded although the listener was passed twice.
    channels_->pending(result(201), created);
    EXPECT_EQ(calls(listener), "onSuccess(Object);");
    EXPECT_TRUE(env_->IsSameObject(lastValue(listener), conversationOf(created)));
    // Fires the same callback again, now with a failure, so the listener must still be reachable
    // after its first completion. The record grows by onError.
    channels_->pending(result(409, 50353, "Conversation with provided unique name already exists"), nullptr);
    EXPECT_EQ(calls(listener), "onSuccess(Object);onError;");
    EXPECT_EQ(lastError(listener), "50353 Conversation with provided unique name already exists");
    // Synchronize the capture before reading its texts, so that the line being looked for is
    // already there.
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Conversations(native) | Create conversation command processed")));
}

TEST_F(ConversationListExportsTest, ParticipantsByIdentityAreOneWrapperEachAndANullIdentityIsTheEmptyOne) {
    jobject none = callObject(env_, list_, "nativeGetMembersByIdentity", "(Ljava/lang/String;)Ljava/util/List;",
                              nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(testing::isInstanceOf(env_, none, "java/util/ArrayList"));
    EXPECT_TRUE(elements(none).empty());
    // Nothing between the parentheses shows that the null identity reached the channels as an
    // empty string and that the lookup was still made.
    EXPECT_EQ(channels_->asked, std::vector<std::string>{"getMembersByIdentity()"});

    auto inFirst = std::make_shared<testing::ConversationMember>();
    auto inSecond = std::make_shared<testing::ConversationMember>();
    channels_->members = {inFirst, inSecond};
    auto found = elements(callObject(env_, list_, "nativeGetMembersByIdentity",
                                     "(Ljava/lang/String;)Ljava/util/List;", env_->NewStringUTF("bob")));
    ASSERT_EQ(found.size(), 2u);
    // Two members found under one identity keep their own wrappers, in the order the channels
    // returned them.
    EXPECT_TRUE(env_->IsSameObject(found[0], client_->participantCache.getOrCreate(inFirst, client_.get())));
    EXPECT_TRUE(env_->IsSameObject(found[1], client_->participantCache.getOrCreate(inSecond, client_.get())));
}

TEST_F(ConversationListExportsTest, ACompletionAfterTheClientShutDownCallsNoListener) {
    jobject listener = newListener();
    callVoid(env_, list_, "nativeGetConversation", kGetSignature, env_->NewStringUTF("CH9"), listener);
    // A copy of the callback, held by the test, stands for a completion that is still under way
    // while the client goes down.
    auto pending = channels_->pending;
    client_->shutdown();
    // A private channel with status 200 would be a success on a live client, so the silence can
    // only come from the shutdown.
    pending(result(200), std::make_shared<TypedChannel>(1));
    EXPECT_EQ(calls(listener), "");
    // Nor once the client is gone.
    client_.reset();
    pending(result(200), std::make_shared<TypedChannel>(1));
    EXPECT_EQ(calls(listener), "");
}

// Which parts of the context exist, and the name the log should give to the absent one. Without a
// context the other two flags have no effect.
struct MissingCase {
    const char* name;
    bool withContext;
    bool withChannels;
    bool withClient;
    const char* piece;
};

TEST_F(ConversationListExportsTest, AMissingPieceIsLoggedAndAnswersNothing) {
    ScopedLogger logger(1);
    const MissingCase cases[] = {
        {"handle 0", false, false, false, "channelsContext"},
        {"no list", true, false, true, "channels"},
        {"no client", true, true, false, "clientContext"},
    };
    for (const auto& missing : cases) {
        SCOPED_TRACE(missing.name);
        jni_loom::LocalFrame frame(env_, 16);
        // The test owns the context and the wrapper holds only its address, so it has to outlive
        // the calls below. A null pointer becomes handle 0.
        auto context = missing.withContext
                           ? std::make_unique<ChannelsContext>(missing.withChannels ? channels_ : nullptr,
                                                               missing.withClient ? client_.get() : nullptr)
                           : nullptr;
        jobject wrapper = testing::newWrapperObject(env_, javaClass::kConversations,
                                                    jni_loom::jlongFromPointer(context.get()));
        // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
        // checks.
        LogCapture capture;
        jobject listener = newListener();
        EXPECT_EQ(callObject(env_, wrapper, "nativeGetMyConversations", "()Ljava/util/List;"), nullptr);
        EXPECT_EQ(callObject(env_, wrapper, "nativeGetMembersByIdentity", "(Ljava/lang/String;)Ljava/util/List;",
                             nullptr),
                  nullptr);
        callVoid(env_, wrapper, "nativeGetConversation", kGetSignature, env_->NewStringUTF("CH9"), listener);
        callVoid(env_, wrapper, "nativeCreateConversation", kCreateSignature, nullptr, nullptr, nullptr, listener);
        // The listener gets no onError either; the log is the only trace of the failure.
        EXPECT_EQ(calls(listener), "");
        // Matters most in the case without a client, where the channels are present: the natives
        // must stop before sending a request.
        EXPECT_FALSE(channels_->pending);
        capture.sync();
        // Gives the priority of the first entry containing the full text, such as the prefix
        // followed by "nativeGetConversation detected null channels", or 0 if there is none.
        const auto levelOf = [&](const std::string& method) {
            const std::string text = kPrefix + method + " detected null " + missing.piece;
            for (const auto& entry : capture.entries()) {
                if (entry.text.find(text) != std::string::npos) return static_cast<int>(entry.priority);
            }
            return 0;
        };
        constexpr int kWarning = static_cast<int>(qrx::platform::LogPriority::Warn);
        constexpr int kError = static_cast<int>(qrx::platform::LogPriority::Error);
        // The two natives that return a list warn and answer null; the two that take a listener
        // log an error.
        EXPECT_EQ(levelOf("nativeGetMyConversations"), kWarning);
        EXPECT_EQ(levelOf("nativeGetMembersByIdentity"), kWarning);
        EXPECT_EQ(levelOf("nativeGetConversation"), kError);
        EXPECT_EQ(levelOf("nativeCreateConversation"), kError);
    }
}

TEST_F(ConversationListExportsTest, DisposeWithoutAContextOnlyLogs) {
    ScopedLogger logger(1);
    LogCapture capture;
    // Handle 0 leaves nothing to release, so the call has to return normally. The text here names
    // "context", not the "channelsContext" of the other natives.
    callVoid(env_, testing::newWrapperObject(env_, javaClass::kConversations, 0), "nativeDispose", "()V");
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(kPrefix) + "nativeDispose detected null context")));
}

}  // namespace
}  // namespace chat
