/*
 * Calls the native methods on Java wrapper objects and checks what reaches the fakes, what the
 * Java listeners hear and what is logged. A wrapper is used in three conditions: live, disposed,
 * and with a zero handle. The fakes note each request and keep its completion, so nothing is
 * answered until a test runs that completion on a worker thread. Wrappers come from the context's
 * caches, which is why many checks compare Java identity and not just content.
 */
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <tuple>

#include "foundation/ZUri.h"
#include "jni/contexts.h"
#include "messaging/messages/ZMUser.h"
#include "tests/jni/peopleNatives.h"

// The natives of UserImpl, Users and Paginator over fakes of the core, behind a real
// client context and its caches.
namespace chat {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::callBoolean;
using testing::callObject;
using testing::callVoid;
using testing::describe;
using testing::FakeMember;
using testing::FakeUser;
using testing::FakeUsers;
using testing::Recorded;
using testing::result;
using testing::runOnWorker;

auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// Shared by the two setters, which both take a text and a status listener.
constexpr char kTextStatusSignature[] = "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V";
constexpr char kGetAndSubscribeSignature[] = "(Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V";
constexpr char kPaginatorClass[] = "com/zelkor/conversations/Paginator";

// Provides one user with every property set, and the user list that the list exports work on.
class UserExportsTest : public testing::PeopleTest {
protected:
    UserExportsTest() {
        // The flags are all true and the texts are filled, so a real answer differs from the
        // defaults false and null that a refused call gives.
        ada_->friendlyName = "Ada L.";
        ada_->attributes = R"({"team":"core"})";
        ada_->online = true;
        ada_->notifiable = true;
        ada_->subscribed = true;
    }

    // Goes through the cache, so repeated calls in one test ask for the wrapper of the same list.
    jobject users() { return client_->usersCache.getOrCreate(users_, client_.get()); }

    // Initialised before the constructor body runs, although declared below it, so the body can
    // fill in the user.
    std::shared_ptr<FakeUser> ada_ = std::make_shared<FakeUser>("ada");
    std::shared_ptr<FakeUsers> users_ = std::make_shared<FakeUsers>();
};

// One getter with its JNI signature, its expected answer on a live wrapper and its behaviour on a
// disposed one.
struct UserGetterCase {
    const char* name;
    const char* signature;
    // True when the getter refuses a disposed wrapper; false when it still reads the user through
    // it.
    bool guarded;
    const char* live;
};

class UserGetterTest : public UserExportsTest, public ::testing::WithParamInterface<UserGetterCase> {
protected:
    // The getter's answer as text: a boolean as "true"/"false", an object by describe.
    std::string answer(jobject wrapper) {
        // The getters take no arguments, so the character after "()" is the return type: "()Z" has
        // Z at index 2 and is called as a boolean, while "()Ljava/lang/String;" has L there and is
        // called as an object.
        const UserGetterCase& c = GetParam();
        if (c.signature[2] == 'Z') return callBoolean(env_, wrapper, c.name, c.signature) ? "true" : "false";
        return describe(env_, callObject(env_, wrapper, c.name, c.signature));
    }
};

// Asks the same getter three times: on a live wrapper, on a disposed copy and on one whose handle
// is zero.
TEST_P(UserGetterTest, LiveAnswersDisposedAnswersOnlyUnguardedAndHandleZeroGivesTheDefault) {
    const UserGetterCase& c = GetParam();
    // What the getter gives when it has no user to ask: false for a boolean, null for an object.
    const std::string fallback = c.signature[2] == 'Z' ? "false" : "null";
    jobject live = user(ada_);
    EXPECT_EQ(answer(live), c.live);

    // The copy still leads to the user, as the unguarded getter shows by giving the live answer.
    // Only the guard makes the others refuse.
    jobject disposed = disposedCopy(javaClass::kUserImpl, live);
    std::string refused;
    // The answer is carried out of the lambda by reference, so one call yields both the result and
    // its log lines.
    const auto lines = linesOf([&] { refused = answer(disposed); });
    if (c.guarded) {
        EXPECT_EQ(refused, fallback);
        EXPECT_THAT(lines, ElementsAre(HasSubstr(std::string("Attempt to use disposed object in User#") + c.name)));
    } else {
        EXPECT_EQ(refused, c.live);
        EXPECT_THAT(lines, IsEmpty());
    }

    jobject zero = zeroHandle(javaClass::kUserImpl);
    std::string none;
    // Two lines in this order: the handle lookup finds no context, then the export itself, named
    // in full, finds no user. The default answer follows for guarded and unguarded getters alike.
    EXPECT_THAT(linesOf([&] { none = answer(zero); }),
                ElementsAre(HasSubstr("User(native) | getUserPtrFromNativeHandle detected null userContext"),
                            HasSubstr(std::string("Java_com_zelkor_conversations_UserImpl_") + c.name +
                                      " detected null user")));
    EXPECT_EQ(none, fallback);
}

// Only nativeGetAttributes is unguarded; the other five refuse a disposed user.
INSTANTIATE_TEST_SUITE_P(
    Getters, UserGetterTest,
    ::testing::Values(UserGetterCase{"getFriendlyName", "()Ljava/lang/String;", true, "Ada L."},
                      UserGetterCase{"getIdentity", "()Ljava/lang/String;", true, "ada"},
                      UserGetterCase{"isOnline", "()Z", true, "true"},
                      UserGetterCase{"isNotifiable", "()Z", true, "true"},
                      UserGetterCase{"isSubscribed", "()Z", true, "true"},
                      UserGetterCase{"nativeGetAttributes", "()Ljava/lang/String;", false, R"({"team":"core"})"}),
    [](const ::testing::TestParamInfo<UserGetterCase>& info) { return std::string(info.param.name); });

// Of the three calls on a disposed user, only the rename is stopped by the guard. Its listener is
// told nothing, neither success nor error, while the attribute change is carried through to its
// answer.
TEST_F(UserExportsTest, ADisposedUserIsNotRenamedButStillEditedAndUnsubscribed) {
    jobject disposed = disposedCopy(javaClass::kUserImpl, user(ada_));
    Recorded renamed(env_, "Status");
    Recorded edited(env_, "Status");
    const auto lines = linesOf([&] {
        callVoid(env_, disposed, "nativeSetFriendlyName", kTextStatusSignature, env_->NewStringUTF("Ada"),
                 renamed.get());
    });
    EXPECT_THAT(lines, ElementsAre(HasSubstr("Attempt to use disposed object in User#setFriendlyName")));
    callVoid(env_, disposed, "nativeUpdateAttributes", kTextStatusSignature, nullptr, edited.get());
    callVoid(env_, disposed, "unsubscribe", "()V");
    // A null text is handed on as empty.
    ASSERT_THAT(ada_->asked, ElementsAre("setAttributes ", "unsubscribe"));
    // The refused rename never reached the fake, so the first kept result belongs to
    // setAttributes.
    runOnWorker(ada_->results[0], result(200));
    EXPECT_EQ(renamed.calls(), "");
    EXPECT_EQ(edited.calls(), "onSuccess();");
}

// Sends both setters before answering either, then lets one succeed and the other fail, so each
// answer has to find its own listener and its own operation name in the log.
TEST_F(UserExportsTest, TheSettersReportUnderTheirOperationNames) {
    jobject live = user(ada_);
    Recorded renamed(env_, "Status");
    Recorded edited(env_, "Status");
    callVoid(env_, live, "nativeSetFriendlyName", kTextStatusSignature, env_->NewStringUTF("Ada"), renamed.get());
    callVoid(env_, live, "nativeUpdateAttributes", kTextStatusSignature, env_->NewStringUTF("{}"), edited.get());
    ASSERT_THAT(ada_->asked, ElementsAre("setFriendlyName Ada", "setAttributes {}"));
    const auto lines = linesOf([&] {
        // The results are kept in the order of the requests: index 0 is the rename, index 1 the
        // attributes.
        runOnWorker(ada_->results[0], result(200));
        runOnWorker(ada_->results[1], result(400, 50001, "bad attributes"));
    });
    EXPECT_THAT(lines, Contains(HasSubstr("User(native) | update userinfo friendly name succeeded.")));
    EXPECT_THAT(lines, Contains(HasSubstr("User(native) | update userinfo attributes failed.")));
    EXPECT_EQ(renamed.calls(), "onSuccess();");
    // The error given to Java is built from the code and the message; the status 400 does not
    // appear in it.
    EXPECT_EQ(edited.lastError(), "50001 bad attributes");
}

// Uses a real ZMUser in place of the fake, built with null collaborators and an expired client
// pointer. Reachability that was never set has to read as false, while the identity is still
// answered.
TEST_F(UserExportsTest, AUserWithoutReachabilityIsNeitherOnlineNorNotifiable) {
    auto fresh = std::make_shared<qrx::ZMUser>(nullptr, nullptr, std::weak_ptr<qrx::ZMClientInternal>(),
                                               qrx::ZUri("https://messaging.example.com/v2/Users/zoe"), "zoe");
    jobject wrapper = user(fresh);
    EXPECT_FALSE(callBoolean(env_, wrapper, "isOnline", "()Z"));
    EXPECT_FALSE(callBoolean(env_, wrapper, "isNotifiable", "()Z"));
    EXPECT_EQ(describe(env_, callObject(env_, wrapper, "getIdentity", "()Ljava/lang/String;")), "zoe");
}

// No subscriptions must give an empty list, not null, so Java callers can iterate without a check.
TEST_F(UserExportsTest, SubscribedUsersAreAnArrayListOfTheCachedWrappersEvenWhenEmpty) {
    jobject none = callObject(env_, users(), "getSubscribedUsers", "()Ljava/util/List;");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(testing::isInstanceOf(env_, none, "java/util/ArrayList"));
    EXPECT_EQ(jni_loom::GlobalRef(none).call<int>("size", "()I"), 0);

    auto ben = std::make_shared<FakeUser>("ben");
    // Set in the order ben, ada, which the Java list has to keep.
    users_->subscribed = {ben, ada_};
    jni_loom::GlobalRef two(callObject(env_, users(), "getSubscribedUsers", "()Ljava/util/List;"));
    ASSERT_EQ(two.call<int>("size", "()I"), 2);
    // The wrapper is asked for after the list was built, so sameness shows that the list put its
    // wrappers into the cache or took them from there.
    EXPECT_TRUE(env_->IsSameObject(callObject(env_, two.get(), "get", "(I)Ljava/lang/Object;", 0), user(ben)));
    EXPECT_TRUE(env_->IsSameObject(callObject(env_, two.get(), "get", "(I)Ljava/lang/Object;", 1), user(ada_)));
}

// Without a user the cache is handed a null object, logs that and gives null to Java. Once the
// user is set, the same export gives the cached wrapper.
TEST_F(UserExportsTest, MyUserIsItsCachedWrapperOrNull) {
    EXPECT_THAT(linesOf([&] {
                    EXPECT_EQ(callObject(env_, users(), "getMyUser", "()Lcom/zelkor/conversations/User;"), nullptr);
                }),
                Contains(HasSubstr("EntityCache | Passed a null object")));
    users_->myUser = ada_;
    EXPECT_TRUE(
        env_->IsSameObject(callObject(env_, users(), "getMyUser", "()Lcom/zelkor/conversations/User;"), user(ada_)));
}

// The same user is fetched along two routes, by identity through the list and through a
// participant. Both must hand Java one wrapper, or listeners and state held by a Java object would
// be split between two.
TEST_F(UserExportsTest, TheListAndAParticipantDeliverOneUserImplForOneUser) {
    auto member = std::make_shared<FakeMember>("ada", "MB1");
    Recorded fromList(env_, "Erased");
    Recorded fromParticipant(env_, "Erased");
    callVoid(env_, users(), "nativeGetAndSubscribeUser", kGetAndSubscribeSignature, env_->NewStringUTF("ada"),
             fromList.get());
    callVoid(env_, participant(member), "nativeGetAndSubscribeUser", "(Lcom/zelkor/conversations/CallbackListener;)V",
             fromParticipant.get());
    // Both requests must be waiting before either is answered; the list's carries the identity,
    // the participant's is kept by the member itself.
    ASSERT_THAT(users_->asked, ElementsAre("ada"));
    ASSERT_EQ(member->users.size(), 1u);
    std::shared_ptr<qrx::IZMUser> delivered = ada_;
    runOnWorker(users_->callbacks[0], result(200), delivered);
    runOnWorker(member->users[0], result(200), delivered);
    EXPECT_EQ(fromList.calls(), "onSuccess(Object);");
    EXPECT_EQ(fromParticipant.calls(), "onSuccess(Object);");
    EXPECT_TRUE(env_->IsSameObject(fromList.lastValue(), fromParticipant.lastValue()));
    EXPECT_TRUE(env_->IsSameObject(fromList.lastValue(), user(ada_)));
}

// The first request fails and is reported. The second is answered only after shutdown, when its
// listener must stay silent.
TEST_F(UserExportsTest, AFailedFetchGivesOnErrorAndAClientShutDownGivesNoCall) {
    Recorded failed(env_, "Erased");
    Recorded late(env_, "Erased");
    // A null identity reaches the core as an empty text, as the first entry of asked shows.
    callVoid(env_, users(), "nativeGetAndSubscribeUser", kGetAndSubscribeSignature, nullptr, failed.get());
    callVoid(env_, users(), "nativeGetAndSubscribeUser", kGetAndSubscribeSignature, env_->NewStringUTF("ada"),
             late.get());
    ASSERT_THAT(users_->asked, ElementsAre("", "ada"));
    runOnWorker(users_->callbacks[0], result(404, 50400, "User not found"), std::shared_ptr<qrx::IZMUser>());
    EXPECT_EQ(failed.calls(), "onError;");
    EXPECT_EQ(failed.lastError(), "50400 User not found");

    // Copied out so that the same completion can be run twice, once after shutdown and once after
    // the context is destroyed.
    auto completion = users_->callbacks[1];
    client_->shutdown();
    runOnWorker(completion, result(200), std::shared_ptr<qrx::IZMUser>(ada_));
    EXPECT_EQ(late.calls(), "");
    // The late answer carried a real user, so the empty cache shows that no wrapper was made for
    // it.
    EXPECT_EQ(client_->userCache.size(), 0u);
    // And after the client context is gone.
    client_.reset();
    runOnWorker(completion, result(200), std::shared_ptr<qrx::IZMUser>(ada_));
    EXPECT_EQ(late.calls(), "");
    // Puts a context back so that client_ is not null when the fixture is torn down.
    client_ = std::make_shared<ClientContext>("", nullptr, nullptr);
}

// Each of the two exports writes a pair of lines, first from the handle lookup and then from the
// export, so four are expected in call order. The listener is not told, and the list is null here,
// unlike the empty list of a live registry.
TEST_F(UserExportsTest, ListExportsWithoutARegistryDoNothingButSaySo) {
    jobject zero = zeroHandle(javaClass::kUsers);
    Recorded listener(env_, "Erased");
    const auto lines = linesOf([&] {
        callVoid(env_, zero, "nativeGetAndSubscribeUser", kGetAndSubscribeSignature, env_->NewStringUTF("ada"),
                 listener.get());
        EXPECT_EQ(callObject(env_, zero, "getSubscribedUsers", "()Ljava/util/List;"), nullptr);
    });
    EXPECT_EQ(listener.calls(), "");
    EXPECT_THAT(lines,
                ElementsAre(HasSubstr("getUsersPtrFromNativeHandle detected null usersContext"),
                            HasSubstr("Java_com_zelkor_conversations_Users_nativeGetAndSubscribeUser detected null users"),
                            HasSubstr("getUsersPtrFromNativeHandle detected null usersContext"),
                            HasSubstr("Java_com_zelkor_conversations_Users_getSubscribedUsers detected null users")));
}

// The first part calls a wrapper with no context, which logs one line and stops. The second checks
// that token, size and listener arrive at the stored request as they were given.
TEST_F(UserExportsTest, APaginatorWithoutContextLogsAndOneWithAContextRunsItsRequestUnread) {
    jobject zero = zeroHandle(kPaginatorClass);
    const char* kRequest = "(Ljava/lang/String;ILjava/lang/Object;)V";
    EXPECT_THAT(linesOf([&] { callVoid(env_, zero, "nativeRequestNextPage", kRequest, nullptr, 0, nullptr); }),
                ElementsAre(HasSubstr(
                    "Paginator(native) | Java_com_zelkor_conversations_Paginator_nativeRequestNextPage detected null "
                    "paginatorContext")));

    std::vector<std::tuple<std::string, jint, bool>> requests;
    // Allocated with new and passed to Java as a number, so no smart pointer here owns it. The
    // function writes to requests by reference, so that vector has to outlive the calls.
    auto* request = new PaginatorContext([&](JNIEnv* env, jstring token, jint size, jobject listener) {
        // The token is turned into a std::string inside the call, because a local jstring must not
        // be kept for later. Of the listener only whether it was null is noted, so the expected
        // tuple ends in false.
        requests.emplace_back(jni_loom::JavaToStdString(env, token), size, listener == nullptr);
    });
    jobject paginator = testing::newWrapperObject(env_, kPaginatorClass, jni_loom::jlongFromPointer(request));
    jobject listener = testing::newJavaObject(env_, "java/lang/Object");
    callVoid(env_, paginator, "nativeRequestNextPage", kRequest, env_->NewStringUTF("page-2"), 50, listener);
    EXPECT_THAT(requests, ElementsAre(std::make_tuple("page-2", 50, false)));
    // Frees the request (the sanitizers see a leak otherwise).
    callVoid(env_, paginator, "nativeDispose", "()V");
}

}  // namespace
}  // namespace chat
