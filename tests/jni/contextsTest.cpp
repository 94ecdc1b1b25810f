/*
 * Checks who owns the native contexts behind the Java wrappers and how long they live. The fixture
 * rebinds nativeDispose of four wrapper classes to a function that counts the call and deletes the
 * context, so the tests can see that deleting an owner disposes its cached wrappers exactly once.
 * Other tests cover the starting values of a client context, the lookup of a client by its handle,
 * and the caches' habit of giving the same wrapper for the same core object.
 */
#include <gmock/gmock.h>

#include <map>
#include <memory>

#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/listBuilders.h"
#include "jni/nativeHandles.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "tests/jni/coreStandIns.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/LogCapture.h"

namespace chat {
namespace {

using qrx::testing::JvmEnvironment;
using qrx::testing::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Initialized during static initialization, so the environment is registered before the tests
// start. The pointer itself is not read.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

class ContextsTest : public ::testing::Test {
protected:
    // The counts are static and outlive a test, so they are cleared here; otherwise an exact match
    // on them would also see contexts disposed by an earlier test.
    void SetUp() override {
        testing::bindDispose<ChannelContext>(env_, javaClass::kConversationImpl);
        testing::bindDispose<MessagesContext>(env_, javaClass::kMessages);
        testing::bindDispose<MembersContext>(env_, javaClass::kParticipants);
        testing::bindDispose<MessageContext>(env_, javaClass::kMessageImpl);
        testing::Disposals::clear();
    }

    std::map<const void*, int> disposals() { return testing::Disposals::counts(); }

    JNIEnv* env_ = JvmEnvironment::env();
    // Must stay below env_, which its initializer reads, because members are initialized in the
    // order of their declaration.
    jni_loom::LocalFrame frame_{env_, 32};
};

TEST_F(ContextsTest, DeletingAConversationContextDisposesEachOfItsWrappersOnce) {
    auto* conversation = new ChannelContext(std::make_shared<testing::InertChannel>(), nullptr);
    jobject messages =
        conversation->messagesCache.getOrCreate(std::make_shared<testing::InertMessages>(), nullptr);
    jobject participants =
        conversation->participantsCache.getOrCreate(std::make_shared<testing::InertMembers>(), nullptr);
    // Kept in a variable because the same core object has to be passed twice to show that the
    // cache finds its first wrapper again.
    auto message = std::make_shared<testing::InertMessage>();
    jobject first = conversation->messageCache.getOrCreate(message, nullptr);
    // Reached again, by another event of the same message: the same wrapper.
    EXPECT_TRUE(env_->IsSameObject(conversation->messageCache.getOrCreate(message, nullptr), first));
    jobject second = conversation->messageCache.getOrCreate(std::make_shared<testing::InertMessage>(), nullptr);
    // Read before the delete, while the handles still lead to live contexts. Afterwards these
    // pointers serve only as keys to compare with the recorded ones and are not dereferenced.
    const std::vector<const void*> contexts = {
        getMessagesContextFromNativeHandle(env_, messages), getMembersContextFromNativeHandle(env_, participants),
        getMessageContextFromNativeHandle(env_, first), getMessageContextFromNativeHandle(env_, second)};
    std::vector<jobject> wrappers;
    // The test takes references of its own, so the Java objects can still be asked for isDisposed
    // once the conversation and its caches are gone.
    for (jobject wrapper : {messages, participants, first, second}) wrappers.push_back(env_->NewLocalRef(wrapper));

    delete conversation;
    // Four entries with a count of 1 show two things: no wrapper was disposed twice, and the
    // repeated lookup of the first message did not make a fifth context.
    EXPECT_THAT(disposals(), UnorderedElementsAre(Pair(contexts[0], 1), Pair(contexts[1], 1), Pair(contexts[2], 1),
                                                  Pair(contexts[3], 1)));
    for (jobject wrapper : wrappers) EXPECT_TRUE(testing::isDisposed(env_, wrapper));
}

TEST_F(ContextsTest, ANewClientContextIsDisconnectedAndHoldsItsCertificates) {
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    ClientContext context(pem, nullptr, nullptr);
    EXPECT_EQ(context.connectionState.load(), 2);
    // The text ends with a newline that the stored certificate lacks, so the expected string is
    // cut by its last character. The newlines inside it stay.
    EXPECT_THAT(context.certificates.certificates(), ElementsAre(pem.substr(0, pem.size() - 1)));
    EXPECT_FALSE(context.registrationListener.statusListener());
    EXPECT_FALSE(context.useFcm);
    EXPECT_FALSE(context.shutdownStarted);
    EXPECT_TRUE(ClientContext(std::string(), nullptr, nullptr).certificates.certificates().empty());
}

TEST_F(ContextsTest, OnlyALiveClientContextIsFoundByItsHandle) {
    auto context = std::make_unique<ClientContext>("", nullptr, nullptr);
    // The handle is the address of the context as a jlong, the same form in which the Java wrapper
    // carries it.
    const jlong handle = jni_loom::jlongFromPointer(context.get());
    jobject client = testing::newWrapperObject(env_, "com/zelkor/conversations/ConversationsClientImpl", handle);
    EXPECT_EQ(ClientContext::fromHandle(handle), context.get());
    EXPECT_EQ(getClientContextFromNativeHandle(env_, client), context.get());
    // Some other address is not a client, nor is 0.
    EXPECT_EQ(ClientContext::fromHandle(handle + 8), nullptr);
    EXPECT_EQ(ClientContext::fromHandle(0), nullptr);
    // The Java client still carries the old address after this. Both lookups must then answer null
    // instead of a pointer to the deleted context, so a handle cannot simply be cast back.
    context.reset();
    EXPECT_EQ(getClientContextFromNativeHandle(env_, client), nullptr);
    EXPECT_EQ(getClientPtrFromNativeHandle(env_, client), nullptr);
}

TEST_F(ContextsTest, TheClientCachesBuildTheirWrappersAndDisposeThemWithTheContext) {
    auto context = std::make_unique<ClientContext>("", nullptr, nullptr);
    auto channel = std::make_shared<testing::InertChannel>();
    // A separate local reference, because the wrapper is examined again after the context and its
    // cache have been destroyed.
    jobject conversation = env_->NewLocalRef(context->conversationCache.getOrCreate(channel, context.get()));
    ASSERT_TRUE(env_->IsInstanceOf(conversation, jni_loom::FindClass(javaClass::kConversationImpl)));
    ChannelContext* channelContext = getChannelContextFromNativeHandle(env_, conversation);
    ASSERT_NE(channelContext, nullptr);
    EXPECT_EQ(channelContext->channel, channel);
    EXPECT_EQ(channelContext->clientContext, context.get());
    EXPECT_EQ(getChannelPtrFromNativeHandle(env_, conversation), channel);
    // Java never sees a conversation without its forwarder.
    jni_loom::LocalFrame frame(env_, 4);
    jfieldID forwarder = jni_loom::GetFieldID(
        env_, jni_loom::FindClass(javaClass::kConversationImpl), "listenerForwarder",
        "Lcom/zelkor/conversations/ConversationImpl$ConversationListenerForwarder;");
    EXPECT_NE(env_->GetObjectField(conversation, forwarder), nullptr);

    // Building a list goes through the same cache: the channel already has a wrapper, so element 0
    // must be that very object and not an equal new one.
    jobject list = arrayListFromChannelList(env_, std::list<std::shared_ptr<qrx::IZMChannel>>{channel}, context.get());
    jmethodID get = jni_loom::GetMethodID(env_, jni_loom::FindClass("java/util/ArrayList"), "get",
                                          "(I)Ljava/lang/Object;");
    EXPECT_TRUE(env_->IsSameObject(env_->CallObjectMethod(list, get, 0), conversation));
    qrx::testing::expectNoException(env_);

    context.reset();
    // The match covers the whole map, so one conversation context was disposed, once, and nothing
    // else. By now channelContext is dangling and is compared as an address only.
    EXPECT_THAT(disposals(), ElementsAre(Pair(channelContext, 1)));
    EXPECT_TRUE(testing::isDisposed(env_, conversation));
}

}  // namespace
}  // namespace chat
