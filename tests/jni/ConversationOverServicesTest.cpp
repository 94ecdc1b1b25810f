// A conversation joined and renamed through its Java natives: the assembled client
// runs over the transport's Java stand-in against the simulated messaging and
// Tessel services.
#include <gmock/gmock.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "foundation/constants.h"
#include "jni/ClientContext.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "messaging/client/ZMClient.h"
#include "messaging/messages/createMessagingClient.h"
#include "tests/jni/conversationNatives.h"
#include "tests/jni/ClientListenerFixture.h"
#include "tests/jni/javaObjects.h"
#include "tests/messaging/conversations/StandInMaker.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/FarEndPump.h"
#include "tests/support/tessel/ServicesByHost.h"
#include "tests/support/tessel/TesselService.h"
#include "tests/support/plexwire/makeBridgeClient.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

namespace chat {
namespace {

using namespace qrx::testing;
using testing::callObject;
using testing::callVoid;
using testing::describe;

auto* const kJvm = addJvmEnvironment(chat::testing::bindingsVm());

constexpr jlong kWait = 30000;
constexpr char kStatusSignature[] = "(Lcom/zelkor/conversations/StatusListener;)V";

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

    auto executor = std::make_shared<RecordingExecutor>(4);
    auto tessel = std::make_shared<TesselService>();
    auto messaging = std::make_shared<MessagingService>(tessel);
    messaging->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
    MessagingConversation conversation;
    conversation.sid = "CH1";
    conversation.friendlyName = "General";
    conversation.participants = {"other"};
    MessagingEntry invited;
    invited.status = "invited";
    messaging->addConversation(conversation, invited);
    auto services = std::make_shared<ServicesByHost>(tessel);
    services->add(messaging->host(), messaging);

    auto configuration = std::make_shared<FakeConfiguration>(std::map<std::string, std::string>{
        {qrx::config_keys::kChatServiceAddr, messaging->settings().address},
        {qrx::config_keys::kDataServiceAddr, tessel->settings().address},
        {qrx::config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
    std::shared_ptr<qrx::plexwire::IClient> transport = makeBridgeClient(executor, configuration);
    ASSERT_TRUE(transport);
    FarEnd farEnd = FarEnd::last();
    qrx::ZMClient::registerNotificationTypes(transport);
    transport->connect();
    auto pump = std::make_unique<FarEndPump>(farEnd, services, executor);
    farEnd.connected();

    auto listener = std::make_shared<RecordingListener>();
    auto push = std::make_shared<FakeNotificationClient>(std::make_shared<CallRecorder>());
    auto client = qrx::createMessagingClient(executor, "token-1", "test platform", listener, configuration, push,
                                             transport, std::make_shared<StandInMaker>(executor), nullptr);
    ASSERT_TRUE(client);
    for (size_t seen = 1; seen < 64 && !synchronised(*listener); ++seen) {
        if (!listener->waitForCalls(seen, std::chrono::seconds(30))) break;
    }
    ASSERT_TRUE(synchronised(*listener));

    auto context = std::make_shared<ClientContext>("", nullptr, nullptr);
    ClientContext::publish(context->messagingClient, std::shared_ptr<qrx::IZMClient>(client));
    jobject list = context->conversationListCache.getOrCreate(client->getChannels(), context.get());
    jni_loom::GlobalRef mine(callObject(env, list, "nativeGetMyConversations", "()Ljava/util/List;"));
    ASSERT_EQ(mine.call<int>("size", "()I"), 1);
    jobject wrapper = callObject(env, mine.get(), "get", "(I)Ljava/lang/Object;", 0);
    EXPECT_EQ(describe(env, callObject(env, wrapper, "getSid", "()Ljava/lang/String;")), "CH1");
    EXPECT_EQ(describe(env, callObject(env, wrapper, "getStatus",
                                       "()Lcom/zelkor/conversations/Conversation$ConversationStatus;")),
              "INVITED");

    jni_loom::GlobalRef joined(chat::testing::newJavaObject(env, "qrx/testing/WaitingStatus"));
    callVoid(env, wrapper, "nativeJoin", kStatusSignature, joined.get());
    ASSERT_TRUE(joined.call<bool>("awaitCall", "(J)Z", kWait));
    EXPECT_EQ(joined.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
    EXPECT_EQ(messaging->entry("CH1")->status, "joined");

    jni_loom::GlobalRef renamed(chat::testing::newJavaObject(env, "qrx/testing/WaitingStatus"));
    callVoid(env, wrapper, "nativeSetFriendlyName", "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V",
             env->NewStringUTF("Team"), renamed.get());
    ASSERT_TRUE(renamed.call<bool>("awaitCall", "(J)Z", kWait));
    EXPECT_EQ(renamed.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
    EXPECT_EQ(messaging->conversation("CH1")->friendlyName, "Team");

    context->shutdown();
    context.reset();
    client.reset();
    pump.reset();
    transport.reset();
    executor->stop();
}

}  // namespace
}  // namespace chat
