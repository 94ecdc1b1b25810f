// A participant added through the Java natives of Participants: the assembled client,
// with real participant collections, runs over the transport's Java stand-in against
// the simulated messaging and Tessel services.
#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/stateNames.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "messaging/messages/ZMMember.h"
#include "messaging/messages/ZMMembers.h"
#include "tests/jni/peopleNatives.h"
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

// Runs during static initialisation, so the environment is registered before a test body asks
// JvmEnvironment for its env.
auto* const kJvm = addJvmEnvironment(chat::testing::bindingsVm());

// Typed jlong to match the J in the signature of awaitCall.
constexpr jlong kWait = 30000;

// The stand-in maker, but with the real participants and participant objects.
class ParticipantsMaker : public StandInMaker {
public:
    using StandInMaker::StandInMaker;
    std::shared_ptr<qrx::ZMMemberInternal> makeMember(ClientRef client, Results results, const qrx::ZUri& url,
                                                      const std::string& identity) override {
        return std::make_shared<qrx::ZMMember>(std::move(client), std::move(results), url, identity);
    }
    // The channel comes and goes on as a weak pointer, so handing it over does not make the
    // collection an owner of its conversation.
    std::shared_ptr<qrx::IZMMembers> makeMembers(Factory factory, ClientRef client,
                                                 std::weak_ptr<qrx::ZMChannelInternal> channel, const qrx::ZUri& url,
                                                 Results results, const std::string& instanceId) override {
        return std::make_shared<qrx::ZMMembers>(std::move(factory), std::move(client), std::move(channel), url,
                                                std::move(results), instanceId);
    }
};

// Matches a part of a text, so "sync 2" is also found inside a longer line such as "sync 25".
bool sawText(const RecordingListener& listener, const std::string& wanted) {
    for (const auto& text : listener.texts()) {
        if (text.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Waits until the listener has heard the text.
bool waitForText(RecordingListener& listener, const std::string& wanted) {
    // Each turn waits for one call more than the last, up to 255, and looks for the text before
    // waiting again. A wait that fails ends the loop early.
    for (size_t seen = 1; seen < 256 && !sawText(listener, wanted); ++seen) {
        if (!listener.waitForCalls(seen, std::chrono::seconds(30))) break;
    }
    // Looks once more, because the text may have come with the last call waited for or just as the
    // wait ran out.
    return sawText(listener, wanted);
}

// Brings a client up with one joined conversation of two, adds a third participant through the
// Java native, then finds that participant by identity, by sid and in the list.
TEST(ParticipantOverServicesTest, AParticipantAddedByIdentityJoinsTheRosterAndTheList) {
    JNIEnv* env = JvmEnvironment::env();
    jni_loom::LocalFrame frame(env, 64);
    registerTransportNatives(env);
    chat::testing::bindPeopleNatives(env);
    chat::testing::bindDispose<ChannelContext>(env, javaClass::kConversationImpl);

    ClientOverServices rig;
    MessagingConversation conversation;
    conversation.sid = "CH1";
    conversation.participants = {"me", "alice"};
    MessagingEntry joined;
    joined.status = "joined";
    rig.messaging->addConversation(conversation, joined);
    ASSERT_TRUE(rig.start(std::make_shared<ParticipantsMaker>(rig.executor)));
    ASSERT_TRUE(waitForText(*rig.listener, "sync 2"));
    auto channels = rig.client->getChannels()->getUserChannels();
    ASSERT_EQ(channels.size(), 1u);
    auto members = channels.front()->getMembers();
    // Up to 100 turns of at most 300 ms, so about 30 seconds in all. The pointer is fetched again
    // after each wait because it may still be null at first.
    for (int turn = 0; turn < 100 && !(members && members->getCollectionState() == qrx::StateMembersInitialized);
         ++turn) {
        // The conversation's collections open after its synchronisation; each event is a call of the listener.
        rig.listener->waitForCalls(rig.listener->texts().size() + 1, std::chrono::milliseconds(300));
        members = channels.front()->getMembers();
    }
    ASSERT_TRUE(members);
    ASSERT_EQ(members->getCollectionState(), qrx::StateMembersInitialized);

    auto context = std::make_shared<ClientContext>("", nullptr, nullptr);
    // The context is given the client that is already running, so the wrappers below stand for
    // objects of the live rig.
    ClientContext::publish(context->messagingClient, std::shared_ptr<qrx::IZMClient>(rig.client));
    jobject conversationWrapper = context->conversationCache.getOrCreate(channels.front(), context.get());
    // The participants wrapper is made from a cache inside the conversation's own context, which
    // is read back here from the handle that the Java wrapper carries.
    ChannelContext* channelContext = getChannelContextFromNativeHandle(env, conversationWrapper);
    ASSERT_NE(channelContext, nullptr);
    jobject participants = channelContext->participantsCache.getOrCreate(members, context.get());

    // Held by a global reference, since a local one is valid only on the thread that made it and
    // the answer may arrive on another.
    jni_loom::GlobalRef added(chat::testing::newJavaObject(env, "qrx/testing/WaitingStatus"));
    callVoid(env, participants, "nativeAddByIdentity",
             "(Ljava/lang/String;Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V",
             env->NewStringUTF("bob"), env->NewStringUTF(R"({"role":"guest"})"), added.get());
    ASSERT_TRUE(added.call<bool>("awaitCall", "(J)Z", kWait));
    EXPECT_EQ(added.call<std::string>("calls", "()Ljava/lang/String;"), "onSuccess;");
    // The listener's success and the roster event are two separate signals. Both are awaited
    // before the lookup by identity, which needs bob in the collection.
    ASSERT_TRUE(waitForText(*rig.listener, "memberAdded bob"));

    jobject bob = callObject(env, participants, "nativeGetMember",
                             "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;", env->NewStringUTF("bob"));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(describe(env, callObject(env, bob, "getChannel", "()Ljava/lang/String;")), "chat");
    EXPECT_EQ(describe(env, callObject(env, bob, "nativeGetAttributes", "()Ljava/lang/String;")),
              R"({"role":"guest"})");
    // The sid is read from bob himself, so the test does not depend on how the service numbers its
    // members. Both lookups must end at the same Java object, not at two equal ones.
    jobject bySid = callObject(env, participants, "nativeGetMemberBySid",
                               "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;",
                               callObject(env, bob, "getSid", "()Ljava/lang/String;"));
    EXPECT_TRUE(env->IsSameObject(bob, bySid));
    jni_loom::GlobalRef all(callObject(env, participants, "nativeGetMembersList", "()Ljava/util/List;"));
    // The two from the conversation, me and alice, and the added bob.
    EXPECT_EQ(all.call<int>("size", "()I"), 3);

    // Shut down before this reference is dropped, while the rig with its client and services still
    // exists.
    context->shutdown();
    context.reset();
}

}  // namespace
}  // namespace chat
