/*
 * Fires native ClientListener events and checks which Java listener hears them and with what
 * arguments. A table covers the routing, one event per case, comparing the complete call records
 * of both the client's and the conversation's listener. The other tests check that Java sees one
 * wrapper per core object, that events with missing pieces end in a log line, that a client
 * without a Java listener still serves its conversations, and that events from many threads
 * neither get lost nor arrive twice.
 */
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jni/ClientListener.h"
#include "jni/accessors.h"
#include "messaging/data/ZMResult.h"
#include "tests/jni/ClientListenerFixture.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"

namespace chat {
namespace {

using qrx::testing::LogCapture;
using ::testing::Contains;
using ::testing::HasSubstr;

auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// The core objects of one client's events.
struct Objects {
    std::shared_ptr<qrx::IZMChannel> channel;
    std::shared_ptr<qrx::IZMessage> message;
    std::shared_ptr<qrx::IZMember> member;
    std::shared_ptr<qrx::IZMUser> user;
};

// The Java side shows only the code and the message: result(500, 0, "Internal") is expected as
// "ErrorInfo 0 Internal", so a code of zero is passed on and not replaced by the status.
std::shared_ptr<qrx::IZMResult> result(int32_t status, int32_t code, std::string message) {
    return std::make_shared<qrx::ZMResult>(status, code, std::move(message));
}

struct RouteCase {
    const char* name;
    // Takes the listener and the objects as arguments, because the table is built before any
    // fixture exists that a lambda could capture.
    std::function<void(ClientListener&, const Objects&)> fire;
    // What the Java client listener and the conversation's listeners heard.
    const char* client;
    // Both records are compared in full, so an empty text is a check too: that side must have
    // heard nothing.
    const char* conversation;
    // A line the event writes, when it matters.
    const char* line = nullptr;
};

// Lets gtest print a case by its name in failure messages; the std::function inside has no
// readable form.
std::ostream& operator<<(std::ostream& out, const RouteCase& c) { return out << c.name; }

class ClientListenerTest : public testing::ClientListenerFixture {
protected:
    // The message and the member belong to channel_, the conversation to which the fixture added a
    // recording listener, and that is how their events show up in conversationRecord_. Each call
    // makes new objects, so a test that compares identities must keep one set.
    Objects objects() {
        return {channel_, std::make_shared<testing::ConversationMessage>(channel_),
                std::make_shared<testing::ConversationMember>(channel_), std::make_shared<testing::InertUser>()};
    }
};

class RouteTest : public ClientListenerTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, ReachesItsJavaListener) {
    qrx::testing::ScopedLogger logger(0);
    LogCapture capture;
    // The records are read straight after this with no wait, so the event must have reached Java
    // by the time the listener's method returns.
    GetParam().fire(*listener_, objects());
    EXPECT_EQ(clientRecord_.calls(), GetParam().client);
    EXPECT_EQ(conversationRecord_.calls(), GetParam().conversation);
    if (GetParam().line) {
        capture.sync();
        EXPECT_THAT(capture.texts(),
                    Contains(HasSubstr(std::string("ChatClientListener(native) | ") + GetParam().line)));
    }
}

using L = ClientListener;
using O = Objects;

// Events of messages, members and typing go to the conversation's listener, most others to the
// client's. Channel events depend on their value: an update with reason 0 is a synchronization
// change for the conversation, while reason 4 reaches the client as FRIENDLY_NAME. An added
// channel of status 1 or 2 is announced to the client, one of status 0 only writes the "invited"
// line. A message index of -1 is handed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Events, RouteTest,
    ::testing::Values(
        RouteCase{"ClientSynchronization", [](L& l, const O&) { l.onClientSynchronization(2); },
                  "onClientSynchronization(COMPLETED)", ""},
        RouteCase{"ErrorWithCodeZero", [](L& l, const O&) { l.onError(result(500, 0, "Internal")); },
                  "onError(ErrorInfo 0 Internal)", ""},
        RouteCase{"NewMessageNotification", [](L& l, const O&) { l.onNewMessageNotification("CH1", "IM1", 5); },
                  "onNewMessageNotification(CH1,IM1,5)", ""},
        RouteCase{"NewMessageNotificationWithoutIndex",
                  [](L& l, const O&) { l.onNewMessageNotification("CH1", "IM1", -1); },
                  "onNewMessageNotification(CH1,IM1,-1)", ""},
        RouteCase{"AddedToChannelNotification", [](L& l, const O&) { l.onAddedToChannelNotification("CH2"); },
                  "onAddedToConversationNotification(CH2)", ""},
        RouteCase{"RemovedFromChannelNotification", [](L& l, const O&) { l.onRemovedFromChannelNotification("CH2"); },
                  "onRemovedFromConversationNotification(CH2)", ""},
        RouteCase{"BadgeCountNotification", [](L& l, const O&) { l.onBadgeCountNotification(3); }, "", "",
                  "Android SDK received onBadgeCountNotification(3) - shouldn't happen!"},
        RouteCase{"NotificationSubscribed", [](L& l, const O&) { l.onNotificationSubscribed(); },
                  "onNotificationSubscribed()", ""},
        RouteCase{"NotificationFailed", [](L& l, const O&) { l.onNotificationFailed(result(400, 31, "bad")); },
                  "onNotificationFailed(ErrorInfo 31 bad)", ""},
        RouteCase{"UserUpdated", [](L& l, const O& o) { l.onUserUpdated(o.user, 2); },
                  "onUserUpdated(UserImpl,REACHABILITY_ONLINE)", ""},
        RouteCase{"UserSubscribed", [](L& l, const O& o) { l.onUserSubscribed(o.user); }, "onUserSubscribed(UserImpl)",
                  ""},
        RouteCase{"UserUnsubscribed", [](L& l, const O& o) { l.onUserUnsubscribed(o.user); },
                  "onUserUnsubscribed(UserImpl)", ""},
        RouteCase{"ChannelUpdated", [](L& l, const O& o) { l.onChannelUpdated(o.channel, 4); },
                  "onConversationUpdated(ConversationImpl,FRIENDLY_NAME)", ""},
        RouteCase{"ChannelSynchronizationUpdated", [](L& l, const O& o) { l.onChannelUpdated(o.channel, 0); }, "",
                  "onSynchronizationChanged(ConversationImpl)", "onChannelUpdated - channel sync"},
        RouteCase{"ChannelAdded", [](L& l, const O& o) { l.onChannelAdded(o.channel); },
                  "onConversationAdded(ConversationImpl)", "", "onChannelAdded - all other cases"},
        RouteCase{"ChannelAddedNotParticipating",
                  [](L& l, const O&) { l.onChannelAdded(std::make_shared<testing::StatusChannel>(2)); },
                  "onConversationAdded(ConversationImpl)", ""},
        RouteCase{"InvitedToChannel",
                  [](L& l, const O&) { l.onChannelAdded(std::make_shared<testing::StatusChannel>(0)); }, "", "",
                  "onChannelAdded - invited"},
        RouteCase{"ChannelDeleted", [](L& l, const O& o) { l.onChannelDeleted(o.channel); },
                  "onConversationDeleted(ConversationImpl)", ""},
        RouteCase{"MessageUpdated", [](L& l, const O& o) { l.onMessageUpdated(o.message, 1); }, "",
                  "onMessageUpdated(MessageImpl,ATTRIBUTES)"},
        RouteCase{"MessageAdded", [](L& l, const O& o) { l.onMessageAdded(o.message); }, "",
                  "onMessageAdded(MessageImpl)"},
        RouteCase{"MessageDeleted", [](L& l, const O& o) { l.onMessageDeleted(o.message); }, "",
                  "onMessageDeleted(MessageImpl)"},
        RouteCase{"MemberUpdated", [](L& l, const O& o) { l.onMemberUpdated(o.member, 2); }, "",
                  "onParticipantUpdated(ParticipantImpl,ATTRIBUTES)"},
        RouteCase{"MemberAdded", [](L& l, const O& o) { l.onMemberAdded(o.member); }, "",
                  "onParticipantAdded(ParticipantImpl)"},
        RouteCase{"MemberDeleted", [](L& l, const O& o) { l.onMemberDeleted(o.member); }, "",
                  "onParticipantDeleted(ParticipantImpl)"},
        RouteCase{"TypingStarted", [](L& l, const O& o) { l.onTypingStarted(o.channel, o.member); }, "",
                  "onTypingStarted(ConversationImpl,ParticipantImpl)"},
        RouteCase{"TypingEnded", [](L& l, const O& o) { l.onTypingEnded(o.channel, o.member); }, "",
                  "onTypingEnded(ConversationImpl,ParticipantImpl)"},
        RouteCase{"TransportStateChanged", [](L& l, const O&) { l.onTransportStateChanged(3); },
                  "onConnectionStateChange(DENIED)", ""},
        RouteCase{"TokenExpired", [](L& l, const O&) { l.onTokenExpired(); }, "onTokenExpired()", ""},
        RouteCase{"TokenAboutToExpire", [](L& l, const O&) { l.onTokenAboutToExpire(); }, "onTokenAboutToExpire()",
                  ""}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(ClientListenerTest, JavaSeesOneObjectPerCoreObject) {
    // One set for the whole test, because the checks below compare the wrappers made for these
    // very objects.
    const Objects o = objects();
    listener_->onMessageAdded(o.message);
    listener_->onMessageUpdated(o.message, 0);
    listener_->onMessageDeleted(o.message);
    listener_->onTypingStarted(o.channel, o.member);
    listener_->onMemberDeleted(o.member);
    listener_->onChannelUpdated(o.channel, 0);
    // An ASSERT, since the positions used below are right only if exactly these calls were
    // recorded in this order.
    ASSERT_EQ(conversationRecord_.calls(),
              "onMessageAdded(MessageImpl);onMessageUpdated(MessageImpl,BODY);onMessageDeleted(MessageImpl);"
              "onTypingStarted(ConversationImpl,ParticipantImpl);onParticipantDeleted(ParticipantImpl);"
              "onSynchronizationChanged(ConversationImpl)");
    // Objects by position: message 0, 1 (2 the reason), 3; conversation 4, 7; participant 5, 6.
    jobject added = conversationRecord_.object(env_, 0);
    // Compared with IsSameObject, because two JNI references to one object may have different
    // values.
    EXPECT_TRUE(env_->IsSameObject(conversationRecord_.object(env_, 1), added));
    EXPECT_TRUE(env_->IsSameObject(conversationRecord_.object(env_, 3), added));
    EXPECT_TRUE(env_->IsSameObject(conversationRecord_.object(env_, 6), conversationRecord_.object(env_, 5)));
    jobject conversation = wrapperOf(context_->conversationCache, channel_);
    EXPECT_TRUE(env_->IsSameObject(conversationRecord_.object(env_, 4), conversation));
    EXPECT_TRUE(env_->IsSameObject(conversationRecord_.object(env_, 7), conversation));
    // The message's wrapper lives in its conversation's cache, the participant's in the client's.
    ChannelContext* channelContext = getChannelContextFromNativeHandle(env_, conversation);
    ASSERT_NE(channelContext, nullptr);
    // The cache creates a wrapper when it has none, so a match shows that the event had already
    // put its wrapper in this very cache; a message kept elsewhere would give a new object here.
    EXPECT_TRUE(env_->IsSameObject(wrapperOf(channelContext->messageCache, o.message), added));
    EXPECT_TRUE(
        env_->IsSameObject(wrapperOf(context_->participantCache, o.member), conversationRecord_.object(env_, 5)));
}

TEST_F(ClientListenerTest, AnEventWhosePiecesAreMissingEndsBeforeJava) {
    qrx::testing::ScopedLogger logger(0);
    LogCapture capture;
    // Objects of no conversation.
    listener_->onMessageAdded(std::make_shared<testing::ConversationMessage>());
    listener_->onMemberAdded(std::make_shared<testing::ConversationMember>());
    // The member does know a conversation, but the event's own channel argument is null, and that
    // alone must end it.
    listener_->onTypingEnded(nullptr, std::make_shared<testing::ConversationMember>(channel_));
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("getChannelContextFromNativeHandle detected null obj")));
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("onMemberAdded detected null channel")));
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("onTypingEnded detected null channel")));
    // A Java client whose context is gone.
    setHandle(0);
    // Only the nativeHandle field of the Java object is zero now; context_ itself still exists.
    // The null context in the log thus shows that the listener finds its context through the Java
    // client.
    listener_->onUserSubscribed(std::make_shared<testing::InertUser>());
    listener_->onChannelUpdated(channel_, 0);
    // Synced again, as these lines were written after the first sync.
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("onUserSubscribed detected null clientContext")));
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("onChannelUpdated detected null clientContext")));
    // Covers the whole test: neither the missing objects nor the missing context may have let a
    // call through.
    EXPECT_EQ(clientRecord_.calls(), "");
    EXPECT_EQ(conversationRecord_.calls(), "");
}

TEST_F(ClientListenerTest, WithoutAJavaListenerOnlyTheConversationsHear) {
    // Replaces the client that SetUp made. clientRecord_ then refers to no Java object and must
    // not be read, while the conversation gets a new recording listener.
    makeClient(nullptr);
    const Objects o = objects();
    listener_->onChannelAdded(o.channel);
    listener_->onError(result(401, 20101, "denied"));
    listener_->onTransportStateChanged(1);
    listener_->onMessageAdded(o.message);
    // The three client events before the message have no listener to go to and must pass without
    // harm; only the message leaves a trace.
    EXPECT_EQ(conversationRecord_.calls(), "onMessageAdded(MessageImpl)");
}

// Events from many worker threads at once: each reaches Java once, the wrappers
// stay one per core object.
TEST_F(ClientListenerTest, EventsFromSixteenThreadsEachArriveOnce) {
    constexpr int kThreads = 16;
    constexpr int kEvents = 1000;
    const Objects o = objects();
    // Holds each thread until all sixteen have arrived, so that their events overlap and do not
    // run one thread after the other.
    qrx::testing::Latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run; the rest is
        // shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            for (int i = 0; i < kEvents; ++i) {
                if (i % 2 == 0) {
                    // Thread number and index make each of these texts unique, so a lost or
                    // doubled event can be told from the others.
                    listener_->onNewMessageNotification("CH" + std::to_string(t), "IM", i);
                } else {
                    // The same message from all threads, so that they compete for one wrapper in
                    // the cache.
                    listener_->onMessageUpdated(o.message, 0);
                }
            }
        });
    }
    // The records are read only after all threads have ended, when no more calls can be added.
    for (auto& thread : threads) thread.join();

    std::map<std::string, int> arrivals;
    std::istringstream calls(clientRecord_.calls());
    for (std::string call; std::getline(calls, call, ';');) ++arrivals[call];
    // Sixteen threads with 500 even indices each make 8000 different texts. A lost event makes the
    // map smaller, a doubled one raises a count above 1 in the loop below.
    ASSERT_EQ(arrivals.size(), static_cast<size_t>(kThreads * kEvents / 2));
    for (const auto& arrival : arrivals) EXPECT_EQ(arrival.second, 1) << arrival.first;
    // The last even index below 1000 is 998 and the last thread is 15, so this is the final
    // notification of that thread.
    EXPECT_THAT(arrivals, Contains(::testing::Key("onNewMessageNotification(CH15,IM,998)")));

    const std::string updates = conversationRecord_.calls();
    size_t count = 0;
    // The update calls all read the same, so a map would fold them into one entry; their
    // occurrences are counted instead, and the odd indices make 8000 again.
    for (size_t at = updates.find("onMessageUpdated"); at != std::string::npos;
         at = updates.find("onMessageUpdated", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kEvents / 2));
    ChannelContext* channelContext =
        getChannelContextFromNativeHandle(env_, wrapperOf(context_->conversationCache, channel_));
    ASSERT_NE(channelContext, nullptr);
    // After 8000 updates of one message there must be one wrapper; two threads that each made
    // their own would show up here.
    EXPECT_EQ(channelContext->messageCache.size(), 1u);
}

}  // namespace
}  // namespace chat
