// A conversation joined and renamed through its Java natives: the assembled client
// runs over the transport's Java stand-in against the simulated messaging and
// Tessel services.
#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <string>

#include "jni/ClientContext.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/javaObjects.h"
#include "tests/messaging/conversations/ClientOverServices.h"
#include "tests/messaging/conversations/StandInMaker.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/support/plexwire/FarEnd.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

namespace chat {
namespace {

using namespace qrx::testing;
using testing::callObject;
using testing::callVoid;
using testing::describe;

// Initialised with the program's other statics, ahead of the test body that asks JvmEnvironment
// for its env. Nothing reads the pointer afterwards.
auto* const kJvm = addJvmEnvironment(chat::testing::bindingsVm());

// Typed jlong to match the J in awaitCall's signature.
constexpr jlong kWait = 30000;
constexpr char kStatusSignature[] = "(Lcom/zelkor/conversations/StatusListener;)V";

// Looks for the exact text "sync 2" among the calls recorded so far. It does not wait, so the test
// polls it between calls to waitForCalls.
bool synchronised(const RecordingListener& listener) {
    for (const auto& text : listener.texts()) {
        if (text == "sync 2") return true;
    }
    return false;
}

TEST(ConversationOverServicesTest, AnInvitedConversationIsJoinedAndRenamed) {
    JNIEnv* env = JvmEnvironment::env();
    jni_loom::LocalFrame frame(env, 64);
    registerTransportNatives(env);
    chat::testing::bindConversationNatives(env);
    chat::testing::bindConversationListNatives(env);

    ClientOverServices rig;
    MessagingConversation conversation;
    conversation.sid = "CH1";
    conversation.friendlyName = "General";
    conversation.participants = {"other"};
    MessagingEntry invited;
    invited.status = "invited";
    // The conversation and the user's invited entry are in the service before the client starts,
    // so the client can find them in its first synchronisation.
    rig.messaging->addConversation(conversation, invited);
    ASSERT_TRUE(rig.start(std::make_shared<StandInMaker>(rig.executor)));
    // Each round waits for one more recorded call than the last: first for 1 call, then 2, up to
    // 63. The loop ends early on "sync 2" or when a wait of 30 seconds runs out; the assertion
    // after it tells the two apart.
    for (size_t seen = 1; seen < 64 && !synchronised(*rig.listener); ++seen) {
        if (!rig.listener->waitForCalls(seen, std::chrono::seconds(30))) break;
    }
    ASSERT_TRUE(synchronised(*rig.listener));

    auto context = std::make_shared<ClientContext>("", nullptr, nullptr);
    // The context gets the client the rig has already started, so the wrappers made below work
    // against the simulated services.
    ClientContext::publish(context->messagingClient, std::shared_ptr<qrx::IZMClient>(rig.client));
    // The wrapper is given a raw pointer to the context, so the shared pointer has to be held
    // until the natives have been called.
    jobject list = context->conversationListCache.getOrCreate(rig.client->getChannels(), context.get());
    jni_loom::GlobalRef mine(callObject(env, list, "nativeGetMyConversations", "()Ljava/util/List;"));
    ASSERT_EQ(mine.call<int>("size", "()I"), 1);
    jobject wrapper = callObject(env, mine.get(), "get", "(I)Ljava/lang/Object;", 0);
    EXPECT_EQ(describe(env, callObject(env, wrapper, "getSid", "()Ljava/lang/String;")), "CH1");
    EXPECT_EQ(describe(env, callObject(env, wrapper, "getStatus",
                                       "()Lcom/zelkor/conversations/Conversation$ConversationStatus;")),
              "INVITED");

    // A fresh listener for each operation keeps the recorded calls apart. Comparing the whole text
    // with "onSuccess;" also rules out a second callback or an error.
    jni_loom::GlobalRef joined(chat::testing::newJavaObject(env, "qrx/testing/WaitingStatus"));
    callVoid(env, wrapper, "nativeJoin", kStatusSignature, joined.get());
    ASSERT_TRUE(joined.call<bool>("awaitCall", "(J)Z", kWait));
    EXPECT_EQ(joined.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
    // Read from the service's own record, so a success reported to Java without the change on the
    // service would fail here.
    EXPECT_EQ(rig.messaging->entry("CH1")->status, "joined");

    jni_loom::GlobalRef renamed(chat::testing::newJavaObject(env, "qrx/testing/WaitingStatus"));
    callVoid(env, wrapper, "nativeSetFriendlyName", "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V",
             env->NewStringUTF("Team"), renamed.get());
    ASSERT_TRUE(renamed.call<bool>("awaitCall", "(J)Z", kWait));
    EXPECT_EQ(renamed.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
    EXPECT_EQ(rig.messaging->conversation("CH1")->friendlyName, "Team");

    // The context is shut down and released while the rig is still alive; the rig, declared
    // earlier, is destroyed only when the test returns.
    context->shutdown();
    context.reset();
}

}  // namespace
}  // namespace chat
