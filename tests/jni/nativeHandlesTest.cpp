/*
 * Checks how native code gets from a Java wrapper to the context its handle points to, and what is
 * logged when it can't. One test covers the disposed mark, a parameterised suite runs the
 * accessors over a null object and a zero handle, and a last test uses a live handle whose context
 * holds no core object. Log lines are compared as well as results, so a changed wording, accessor
 * name or component in the accessors fails here.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/nativeHandles.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/LogCapture.h"

namespace chat {
namespace {

using qrx::testing::JvmEnvironment;
using qrx::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs while namespace-scope objects are initialised, ahead of the fixtures, which take their env_
// from JvmEnvironment.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

class NativeHandlesTest : public ::testing::Test {
protected:
    // The texts written while the function ran.
    std::vector<std::string> linesOf(const std::function<void()>& function) {
        // The logger and the capture must both exist before the function runs, and sync() stands
        // before texts() so that the lines are read after the capture has caught up.
        qrx::testing::ScopedLogger logger(0);
        LogCapture capture;
        function();
        capture.sync();
        return capture.texts();
    }

    JNIEnv* env_ = JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 32};
};

// The wrapper has a handle of 0 in both halves, which shows that checkDisposed goes by the
// disposed mark and not by the handle: before the mark it returns false and writes nothing.
TEST_F(NativeHandlesTest, ADisposedWrapperIsRefusedWithItsLabelAndMethod) {
    jobject conversation = testing::newWrapperObject(env_, javaClass::kConversationImpl, 0);
    EXPECT_THAT(linesOf([&] { EXPECT_FALSE(checkDisposed(env_, conversation, "Channel", "getSid")); }), IsEmpty());
    testing::markDisposed(env_, conversation);
    // Captured by hand instead of through linesOf, which returns texts alone, because the priority
    // of the entry is checked too.
    qrx::testing::ScopedLogger logger(0);
    LogCapture capture;
    EXPECT_TRUE(checkDisposed(env_, conversation, "Channel", "getSid"));
    capture.sync();
    // An assertion that ends the test, since the lines below index the first entry.
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].priority, qrx::platform::LogPriority::Error);
    EXPECT_THAT(capture.entries()[0].text,
                HasSubstr("SDK checkDisposed | Attempt to use disposed object in Channel#getSid"));
}

// One row of the suite: which accessor to run, on which wrapper class, and what it should log. The
// name is the one expected in the log line, which need not be the name of the function called.
struct AccessorCase {
    const char* name;
    const char* className;
    // Calls the accessor; true when it found something.
    std::function<bool(JNIEnv*, jobject)> access;
    // Written for a handle of 0, after the accessor's name ("" for none).
    const char* zeroHandleText;
    // Must equal the component that the access function passes on: kConversation for found,
    // kChatClientListener for foundFor and foundByField.
    const char* component;
};

class AccessorTest : public NativeHandlesTest, public ::testing::WithParamInterface<AccessorCase> {};

// A null object must give exactly one line, whichever accessor is run. For a zero handle the
// accessors differ: those that go on to the core object report the null context, while those that
// return the context itself stay silent.
TEST_P(AccessorTest, NullObjectsAndZeroHandlesFindNothingAndSaySo) {
    const AccessorCase& c = GetParam();
    const std::string prefix = std::string(c.component) + " | " + c.name;
    EXPECT_THAT(linesOf([&] { EXPECT_FALSE(c.access(env_, nullptr)); }),
                ElementsAre(HasSubstr(prefix + " detected null obj")));
    jobject zero = testing::newWrapperObject(env_, c.className, 0);
    std::vector<::testing::Matcher<const std::string&>> expected;
    // An empty text leaves the expected list empty, and the match below then demands that nothing
    // was written. For getUsersPtrFromNativeHandle the list holds one entry, ending in "detected
    // null usersContext"; for getUsersContextFromNativeHandle it holds none.
    if (*c.zeroHandleText) expected.push_back(HasSubstr(prefix + c.zeroHandleText));
    EXPECT_THAT(linesOf([&] { EXPECT_FALSE(c.access(env_, zero)); }), ElementsAreArray(expected));
}

// Taking the accessor as a template argument turns each one into a plain function of the signature
// that AccessorCase stores. The cast to bool lets accessors returning raw pointers and those
// returning smart pointers share this code.
template <auto accessor>
bool found(JNIEnv* env, jobject object) {
    return static_cast<bool>(accessor(env, object, component::kConversation));
}

// The same as found, but under the listener's component, to show that the component in the log
// line comes from the caller.
template <auto accessor>
bool foundFor(JNIEnv* env, jobject object) {
    return static_cast<bool>(accessor(env, object, component::kChatClientListener));
}

// The readers of a field looked up beforehand, as the listener forwarder reads them.
template <auto reader>
bool foundByField(JNIEnv* env, jobject object) {
    // A null object has no class to look the field up in, so the reader gets a null field too. It
    // therefore has to report the null object before it touches the field.
    jfieldID field = object ? nativeHandleField(env, jni_loom::GetObjectClass(env, object)) : nullptr;
    return static_cast<bool>(reader(env, object, field, component::kChatClientListener));
}

// The index in the test name keeps names unique, as the test library requires:
// getChannelContextFromNativeHandle occurs at 1, 2 and 13. The last two rows run the readers that
// take a field, yet expect the names of the ordinary accessors in the log.
INSTANTIATE_TEST_SUITE_P(
    Accessors, AccessorTest,
    ::testing::Values(
        AccessorCase{"getChannelPtrFromNativeHandle", javaClass::kConversationImpl,
                     found<getChannelPtrFromNativeHandle>, " detected null channelContext", component::kConversation},
        AccessorCase{"getChannelContextFromNativeHandle", javaClass::kConversationImpl,
                     found<getChannelContextFromNativeHandle>, "", component::kConversation},
        // The listener forwarder's copies write under its own component.
        AccessorCase{"getChannelContextFromNativeHandle", javaClass::kConversationImpl,
                     foundFor<getChannelContextFromNativeHandle>, "", component::kChatClientListener},
        AccessorCase{"getMessagesPtrFromNativeHandle", javaClass::kMessages,
                     found<getMessagesPtrFromNativeHandle>, " detected null messagesContext", component::kConversation},
        AccessorCase{"getMessagePtrFromNativeHandle", javaClass::kMessageImpl,
                     foundFor<getMessagePtrFromNativeHandle>, " detected null messageContext",
                     component::kChatClientListener},
        AccessorCase{"getMembersPtrFromNativeHandle", javaClass::kParticipants,
                     found<getMembersPtrFromNativeHandle>, " detected null membersContext", component::kConversation},
        AccessorCase{"getMemberPtrFromNativeHandle", javaClass::kParticipantImpl,
                     found<getMemberPtrFromNativeHandle>, " detected null memberContext", component::kConversation},
        AccessorCase{"getUserPtrFromNativeHandle", javaClass::kUserImpl, found<getUserPtrFromNativeHandle>,
                     " detected null userContext", component::kConversation},
        AccessorCase{"getUsersPtrFromNativeHandle", javaClass::kUsers, found<getUsersPtrFromNativeHandle>,
                     " detected null usersContext", component::kConversation},
        AccessorCase{"getUsersContextFromNativeHandle", javaClass::kUsers, found<getUsersContextFromNativeHandle>, "",
                     component::kConversation},
        AccessorCase{"getPaginatorContextFromNativeHandle", "com/zelkor/conversations/Paginator",
                     found<getPaginatorContextFromNativeHandle>, "", component::kConversation},
        AccessorCase{"getClientPtrFromNativeHandle", "com/zelkor/conversations/ConversationsClientImpl",
                     found<getClientPtrFromNativeHandle>, " detected null messagingClientContext",
                     component::kConversation},
        AccessorCase{"getClientContextFromNativeHandle", "com/zelkor/conversations/ConversationsClientImpl",
                     found<getClientContextFromNativeHandle>, "", component::kConversation},
        AccessorCase{"getChannelContextFromNativeHandle", javaClass::kConversationImpl,
                     foundByField<channelContextFromHandleField>, "", component::kChatClientListener},
        AccessorCase{"getClientContextFromNativeHandle", "com/zelkor/conversations/ConversationsClientImpl",
                     foundByField<clientContextFromHandleField>, "", component::kChatClientListener}),
    [](const auto& info) { return std::to_string(info.index) + "_" + info.param.name; });

TEST_F(NativeHandlesTest, ALiveHandleGivesTheContextAndACopyOfItsCoreObject) {
    auto users = std::make_shared<UsersContext>(nullptr, nullptr);
    auto user = std::make_unique<UserContext>(std::shared_ptr<qrx::IZMUser>(), nullptr);
    // The wrapper stores the address as a plain number and owns nothing, so users has to outlive
    // the calls made through it.
    jobject wrapper = testing::newWrapperObject(env_, javaClass::kUsers, jni_loom::jlongFromPointer(users.get()));
    EXPECT_EQ(getUsersContextFromNativeHandle(env_, wrapper), users.get());
    // A context whose core object is empty (never made so by a cache) gives nothing,
    // and no line: the context is there.
    EXPECT_THAT(linesOf([&] { EXPECT_EQ(getUsersPtrFromNativeHandle(env_, wrapper), nullptr); }), IsEmpty());
    // The context was built from null arguments, so even a live handle leads to no client context.
    EXPECT_EQ(clientContextOfNativeHandle<UsersContext>(env_, wrapper, "getClientContextPtrFromNativeHandle",
                                                        component::kUsers, " detected null usersContext"),
              nullptr);
}

}  // namespace
}  // namespace chat
