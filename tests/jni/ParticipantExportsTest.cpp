/*
 * Checks the native exports behind a single participant and behind the participant list: getters,
 * look-ups, adding, removing, editing and disposal. The fixture puts two fake members in a fake
 * list and takes their wrappers from the caches, so tests can compare Java objects by identity.
 * Requests run in two steps: the fake keeps the request and its callback, then runOnWorker
 * delivers a result and the listener's record is compared. linesOf collects what is logged while
 * its lambda runs, which is how refusals on disposed or empty wrappers are told apart.
 */
#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "jni/contexts.h"
#include "tests/jni/peopleNatives.h"

// The natives of ParticipantImpl and Participants over fakes of the core, behind a
// real client context and its caches.
namespace chat {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::callObject;
using testing::callVoid;
using testing::describe;
using testing::FakeMember;
using testing::FakeMembers;
using testing::Recorded;
using testing::result;
using testing::runOnWorker;

auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

constexpr char kStatusSignature[] = "(Lcom/zelkor/conversations/StatusListener;)V";
// Shared by the list's nativeAdd and nativeRemove, which both take a participant wrapper and read
// the member from its handle.
constexpr char kParticipantStatusSignature[] =
    "(Lcom/zelkor/conversations/ParticipantImpl;Lcom/zelkor/conversations/StatusListener;)V";
// The text is an identity for nativeRemoveByIdentity and the new attributes for
// nativeUpdateAttributes.
constexpr char kTextStatusSignature[] = "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V";

class ParticipantExportsTest : public testing::PeopleTest {
protected:
    // Fills in alice completely and leaves bob as constructed, so bob serves the cases of a
    // missing type and a missing index. The order of the list, alice and then bob, is relied on by
    // the look-up test.
    ParticipantExportsTest() {
        alice_->type = std::string("chat");
        alice_->consumedIndex = 7;
        alice_->dateCreated = "2024-01-02T03:04:05Z";
        alice_->dateUpdated = "2024-02-03T04:05:06Z";
        alice_->consumptionTimestamp = "2024-03-04T05:06:07Z";
        alice_->attributes = R"({"role":"owner"})";
        members_->members = {alice_, bob_};
        members_->channel = channel_;
    }

    // Goes through the conversation's cache, like the exports' own answers, rather than making a
    // new context for each call.
    jobject participants() { return conversation_.participantsCache.getOrCreate(members_, client_.get()); }

    // Declared first because the members and the conversation context below are initialised from
    // it, in order of declaration. On teardown the context goes first, while the channel and the
    // base fixture's client still exist.
    std::shared_ptr<qrx::IZMChannel> channel_ = std::make_shared<testing::InertChannel>();
    std::shared_ptr<FakeMember> alice_ = std::make_shared<FakeMember>("alice", "MB1", channel_);
    std::shared_ptr<FakeMember> bob_ = std::make_shared<FakeMember>("bob", "MB2", channel_);
    std::shared_ptr<FakeMembers> members_ = std::make_shared<FakeMembers>();
    ChannelContext conversation_{channel_, client_.get()};
};

// One getter and its expected behaviour. The name is used four ways: to call the method, to match
// the disposed message, to match the null message and to name the test.
struct GetterCase {
    const char* name;
    const char* signature;
    // Refused on a disposed wrapper.
    bool guarded;
    // The value as text for a live wrapper. An unguarded getter has to give the same text on a
    // disposed one.
    const char* live;
};

class ParticipantGetterTest : public ParticipantExportsTest, public ::testing::WithParamInterface<GetterCase> {};

TEST_P(ParticipantGetterTest, LiveAnswersDisposedAnswersOnlyUnguardedAndHandleZeroGivesNull) {
    const GetterCase& c = GetParam();
    jobject live = participant(alice_);
    EXPECT_EQ(describe(env_, callObject(env_, live, c.name, c.signature)), c.live);

    // The disposed wrapper is derived from the live one, so an unguarded getter can still reach
    // alice and answer from her.
    jobject disposed = disposedCopy(javaClass::kParticipantImpl, live);
    std::string answer;
    const auto lines = linesOf([&] { answer = describe(env_, callObject(env_, disposed, c.name, c.signature)); });
    if (c.guarded) {
        EXPECT_EQ(answer, "null");
        EXPECT_THAT(lines, Contains(HasSubstr(std::string("Attempt to use disposed object in Member#") + c.name)));
    } else {
        EXPECT_EQ(answer, c.live);
        EXPECT_THAT(lines, ::testing::Not(Contains(HasSubstr("Attempt to use disposed object"))));
    }

    // ElementsAre allows exactly these two lines in this order: first the handle look-up reports
    // the missing context, then the export reports the missing member.
    jobject zero = zeroHandle(javaClass::kParticipantImpl);
    EXPECT_THAT(linesOf([&] { EXPECT_EQ(callObject(env_, zero, c.name, c.signature), nullptr); }),
                ElementsAre(HasSubstr("Participant(native) | getMemberPtrFromNativeHandle detected null memberContext"),
                            HasSubstr(std::string("Java_com_zelkor_conversations_ParticipantImpl_") + c.name +
                                      " detected null member")));
}

// The rows that are refused after disposal are those called by their plain names; the ones with
// the native prefix still answer. The last argument turns the getter's name into the test's name,
// which must be unique within the suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Getters, ParticipantGetterTest,
    ::testing::Values(GetterCase{"getSid", "()Ljava/lang/String;", true, "MB1"},
                      GetterCase{"getIdentity", "()Ljava/lang/String;", true, "alice"},
                      GetterCase{"getDateCreated", "()Ljava/lang/String;", true, "2024-01-02T03:04:05Z"},
                      GetterCase{"getDateUpdated", "()Ljava/lang/String;", true, "2024-02-03T04:05:06Z"},
                      GetterCase{"getChannel", "()Ljava/lang/String;", true, "chat"},
                      GetterCase{"nativeGetLastConsumedMessageIndex", "()Ljava/lang/Long;", false, "7"},
                      GetterCase{"nativeGetLastConsumptionTimestamp", "()Ljava/lang/String;", false,
                                 "2024-03-04T05:06:07Z"},
                      GetterCase{"nativeGetAttributes", "()Ljava/lang/String;", false, R"({"role":"owner"})"}),
    [](const ::testing::TestParamInfo<GetterCase>& info) { return std::string(info.param.name); });

TEST_F(ParticipantExportsTest, NoTypeGivesNullChannelAndNothingReadGivesNullIndex) {
    jobject wrapper = participant(bob_);
    EXPECT_EQ(callObject(env_, wrapper, "getChannel", "()Ljava/lang/String;"), nullptr);
    EXPECT_EQ(callObject(env_, wrapper, "nativeGetLastConsumedMessageIndex", "()Ljava/lang/Long;"), nullptr);
    // The wrapper was made before this change, so the getter has to read the member at each call
    // and not a value stored at creation. It also separates index 0 from no index.
    bob_->consumedIndex = 0;
    EXPECT_EQ(describe(env_, callObject(env_, wrapper, "nativeGetLastConsumedMessageIndex", "()Ljava/lang/Long;")),
              "0");
    // Beyond 32 bits the index stays whole.
    bob_->consumedIndex = int64_t{5000000000};
    // Cut to 32 bits, 5000000000 would come out as 705032704, which is 5000000000 - 4294967296.
    EXPECT_EQ(describe(env_, callObject(env_, wrapper, "nativeGetLastConsumedMessageIndex", "()Ljava/lang/Long;")),
              "5000000000");
}

TEST_F(ParticipantExportsTest, LookUpsByIdentitySidAndListGiveOneParticipantImplPerParticipant) {
    jobject list = participants();
    jobject byIdentity =
        callObject(env_, list, "nativeGetMember", "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;",
                   env_->NewStringUTF("alice"));
    jobject bySid = callObject(env_, list, "nativeGetMemberBySid",
                               "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;", env_->NewStringUTF("MB1"));
    ASSERT_NE(byIdentity, nullptr);
    EXPECT_TRUE(env_->IsSameObject(byIdentity, bySid));
    // The fixture's own cache look-up gives this object too, so the wrapper is shared beyond the
    // two exports.
    EXPECT_TRUE(env_->IsSameObject(byIdentity, participant(alice_)));

    jni_loom::GlobalRef all(callObject(env_, list, "nativeGetMembersList", "()Ljava/util/List;"));
    ASSERT_EQ(all.call<int>("size", "()I"), 2);
    // The Java list keeps the order of the fake's members, and its elements are the cached
    // wrappers, not copies.
    EXPECT_TRUE(env_->IsSameObject(callObject(env_, all.get(), "get", "(I)Ljava/lang/Object;", 0), byIdentity));
    EXPECT_TRUE(env_->IsSameObject(callObject(env_, all.get(), "get", "(I)Ljava/lang/Object;", 1), participant(bob_)));

    // A null identity matches nobody. The resulting null member goes as far as the cache, which
    // logs it and gives back null, so the caller gets null and no wrapper around nothing.
    EXPECT_THAT(linesOf([&] {
                    EXPECT_EQ(callObject(env_, list, "nativeGetMember",
                                         "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;", nullptr),
                              nullptr);
                }),
                Contains(HasSubstr("EntityCache | Passed a null object")));
}

TEST_F(ParticipantExportsTest, TheConversationOfAParticipantAndOfTheListIsOneCachedConversationImpl) {
    jobject ofParticipant =
        callObject(env_, participant(alice_), "nativeGetChannel", "()Lcom/zelkor/conversations/Conversation;");
    jobject ofList = callObject(env_, participants(), "nativeGetChannel", "()Lcom/zelkor/conversations/Conversation;");
    ASSERT_NE(ofParticipant, nullptr);
    // The member and the list were given the same channel_, so both exports must end at one entry
    // of the client's conversation cache, which the next line looks up directly.
    EXPECT_TRUE(env_->IsSameObject(ofParticipant, ofList));
    EXPECT_TRUE(env_->IsSameObject(ofParticipant, client_->conversationCache.getOrCreate(channel_, client_.get())));
    // A conversation that is gone.
    auto orphan = std::make_shared<FakeMember>("carol", "MB3");
    // Carol was made without a channel, so there is nothing to wrap and the answer is a Java null.
    EXPECT_EQ(callObject(env_, participant(orphan), "nativeGetChannel", "()Lcom/zelkor/conversations/Conversation;"),
              nullptr);
}

TEST_F(ParticipantExportsTest, ListGettersOfADisposedListAreRefused) {
    jobject disposed = disposedCopy(javaClass::kParticipants, participants());
    const auto lines = linesOf([&] {
        EXPECT_EQ(callObject(env_, disposed, "nativeGetMembersList", "()Ljava/util/List;"), nullptr);
        EXPECT_EQ(callObject(env_, disposed, "nativeGetMember",
                             "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;", env_->NewStringUTF("alice")),
                  nullptr);
    });
    // The logged names lack the native prefix: nativeGetMembersList appears as
    // Members#getMembersList. Each refused call writes exactly one line.
    EXPECT_THAT(lines, ElementsAre(HasSubstr("Attempt to use disposed object in Members#getMembersList"),
                                   HasSubstr("Attempt to use disposed object in Members#getMember")));
}

// One way of adding a participant, with the options expected at the core. A text that the form
// does not supply is expected as "", not as a missing value.
struct AddCase {
    const char* name;
    // Calls the add export with the listener.
    std::function<void(JNIEnv*, jobject participants, jobject alice, jobject listener)> call;
    // The wording used for this form in the log line about its outcome; it differs between the
    // forms even though they end in the same request.
    const char* operation;
    // The forms that name an identity expect 1 and those that name an address expect 2.
    int32_t type;
    const char* identity;
    const char* address;
    const char* proxyAddress;
    const char* attributes;
};

class ParticipantAddTest : public ParticipantExportsTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(ParticipantAddTest, TheOptionsReachTheCoreAndTheOutcomeTheListener) {
    const AddCase& c = GetParam();
    Recorded listener(env_, "Status");
    c.call(env_, participants(), participant(alice_), listener.get());
    // A fatal assertion, because the lines below read the first element and would go out of range
    // if nothing had been sent.
    ASSERT_EQ(members_->added.size(), 1u);
    const FakeMembers::Added& added = members_->added[0];
    EXPECT_EQ(added.type, c.type);
    EXPECT_EQ(added.identity, c.identity);
    EXPECT_EQ(added.address, c.address);
    EXPECT_EQ(added.proxyAddress, c.proxyAddress);
    EXPECT_EQ(added.attributes, c.attributes);
    // The request has been made but not answered, so a report at this point would be too early.
    EXPECT_EQ(listener.calls(), "");

    // The answer comes after the export has returned, when the local references it was passed as
    // arguments are no longer valid for it. The callback must therefore hold the listener in a way
    // that outlasts the call.
    const auto lines = linesOf([&] { runOnWorker(members_->addCallbacks[0], result(200), alice_); });
    EXPECT_THAT(lines, Contains(HasSubstr(std::string("Participants(native) | ") + c.operation +
                                          " succeeded. Calling java listener.")));
    EXPECT_EQ(listener.calls(), "onSuccess();");
}

// Adding by participant takes over alice's identity but not her attributes: the core gets "{}",
// although she has {"role":"owner"}. Adding by identity or address with null attributes sends ""
// instead, and a null proxy address is sent as "" as well.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParticipantAddTest,
    ::testing::Values(
        AddCase{"AParticipant",
                [](JNIEnv* env, jobject list, jobject alice, jobject listener) {
                    callVoid(env, list, "nativeAdd", kParticipantStatusSignature, alice, listener);
                },
                "member add", 1, "alice", "", "", "{}"},
        AddCase{"AnIdentityWithoutAttributes",
                [](JNIEnv* env, jobject list, jobject, jobject listener) {
                    callVoid(env, list, "nativeAddByIdentity",
                             "(Ljava/lang/String;Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V",
                             env->NewStringUTF("dave"), nullptr, listener);
                },
                "member addByIdentity", 1, "dave", "", "", ""},
        AddCase{"AnIdentityWithAttributes",
                [](JNIEnv* env, jobject list, jobject, jobject listener) {
                    callVoid(env, list, "nativeAddByIdentity",
                             "(Ljava/lang/String;Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V",
                             env->NewStringUTF("dave"), env->NewStringUTF(R"({"a":1})"), listener);
                },
                "member addByIdentity", 1, "dave", "", "", R"({"a":1})"},
        AddCase{"AnAddress",
                [](JNIEnv* env, jobject list, jobject, jobject listener) {
                    callVoid(env, list, "nativeAddByAddress",
                             "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                             "Lcom/zelkor/conversations/StatusListener;)V",
                             env->NewStringUTF("+15550001"), env->NewStringUTF("+15550002"),
                             env->NewStringUTF(R"({"b":2})"), listener);
                },
                "member addByAddress", 2, "", "+15550001", "+15550002", R"({"b":2})"},
        AddCase{"AnAddressWithoutAttributes",
                [](JNIEnv* env, jobject list, jobject, jobject listener) {
                    callVoid(env, list, "nativeAddByAddress",
                             "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                             "Lcom/zelkor/conversations/StatusListener;)V",
                             env->NewStringUTF("+15550001"), nullptr, nullptr, listener);
                },
                "member addByAddress", 2, "", "+15550001", "", ""}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

TEST_F(ParticipantExportsTest, AFailedAddReachesOnErrorWithTheResultsCodeAndMessage) {
    Recorded listener(env_, "Status");
    callVoid(env_, participants(), "nativeAdd", kParticipantStatusSignature, participant(alice_), listener.get());
    // The failure carries no member, so the callback must not touch it. The listener sees 50433,
    // the error code, and not the status 409.
    const auto lines = linesOf([&] { runOnWorker(members_->addCallbacks[0], result(409, 50433, "already there"), nullptr); });
    EXPECT_THAT(lines, Contains(HasSubstr("member add failed. Calling java listener.")));
    EXPECT_EQ(listener.calls(), "onError;");
    EXPECT_EQ(listener.lastError(), "50433 already there");
}

TEST_F(ParticipantExportsTest, AnAddOrRemoveOfAParticipantWithoutContextSendsNothingAndCallsNoListener) {
    Recorded listener(env_, "Status");
    // Handle 0 stands for a participant whose context does not exist, so there is no member to add
    // or remove.
    jobject nobody = zeroHandle(javaClass::kParticipantImpl);
    const auto lines = linesOf([&] {
        callVoid(env_, participants(), "nativeAdd", kParticipantStatusSignature, nobody, listener.get());
        callVoid(env_, participants(), "nativeRemove", kParticipantStatusSignature, nobody, listener.get());
    });
    EXPECT_TRUE(members_->added.empty());
    EXPECT_TRUE(members_->removed.empty());
    // The listener gets no error either; for these two exports the log is the only sign of the
    // refusal. The removal of an unknown identity in the next test does report one.
    EXPECT_EQ(listener.calls(), "");
    EXPECT_THAT(lines, Contains(HasSubstr("Java_com_zelkor_conversations_Participants_nativeAdd detected null member")));
    EXPECT_THAT(lines,
                Contains(HasSubstr("Java_com_zelkor_conversations_Participants_nativeRemove detected null member")));
}

TEST_F(ParticipantExportsTest, RemovingAnUnknownIdentityAnswersMinusSixAtOnceAndSendsNothing) {
    Recorded listener(env_, "Status");
    // The fake list holds alice and bob, so the look-up of "nobody" fails before there is a
    // removal to send. The error is made by the export itself, as no result is involved.
    const auto lines = linesOf([&] {
        callVoid(env_, participants(), "nativeRemoveByIdentity", kTextStatusSignature, env_->NewStringUTF("nobody"),
                 listener.get());
        // Before the export returned, on this thread.
        EXPECT_EQ(listener.calls(), "onError;");
    });
    EXPECT_EQ(listener.lastError(), "-6 Member not found by identity.");
    EXPECT_TRUE(members_->removed.empty());
    EXPECT_THAT(lines, Contains(HasSubstr(
                           "Java_com_zelkor_conversations_Participants_nativeRemoveByIdentity detected null member")));
}

TEST_F(ParticipantExportsTest, RemovingAKnownIdentityRemovesThatParticipant) {
    Recorded listener(env_, "Status");
    callVoid(env_, participants(), "nativeRemoveByIdentity", kTextStatusSignature, env_->NewStringUTF("bob"),
             listener.get());
    // Compares the member pointer, so this proves that the identity was resolved to bob himself
    // and not merely passed on. It is fatal because the matching callback is used next.
    ASSERT_THAT(members_->removed, ElementsAre(bob_));
    const auto lines = linesOf([&] { runOnWorker(members_->removeCallbacks[0], result(204)); });
    // The outcome is logged as removeByIdentity although the core receives an ordinary removal of
    // a member.
    EXPECT_THAT(lines, Contains(HasSubstr("member removeByIdentity succeeded. Calling java listener.")));
    EXPECT_EQ(listener.calls(), "onSuccess();");
}

TEST_F(ParticipantExportsTest, AParticipantsOwnEditAndRemovalReportUnderTheirNames) {
    Recorded edited(env_, "Status");
    Recorded removed(env_, "Status");
    jobject wrapper = participant(alice_);
    callVoid(env_, wrapper, "nativeUpdateAttributes", kTextStatusSignature, env_->NewStringUTF(R"({"x":1})"),
             edited.get());
    callVoid(env_, wrapper, "nativeRemove", kStatusSignature, removed.get());
    // The fake notes requests and callbacks in the order made, so results[0] belongs to the edit
    // and results[1] to the removal. It is fatal because both are indexed below.
    ASSERT_THAT(alice_->asked, ElementsAre(R"(setAttributes {"x":1})", "remove"));
    const auto lines = linesOf([&] {
        // One succeeds and one fails, each with its own listener, so an outcome delivered to the
        // wrong listener or logged under the wrong operation would show.
        runOnWorker(alice_->results[0], result(200));
        runOnWorker(alice_->results[1], result(404, 50200, "gone"));
    });
    EXPECT_THAT(lines, Contains(HasSubstr("Participant(native) | set member attributes succeeded.")));
    EXPECT_THAT(lines, Contains(HasSubstr("Participant(native) | member remove failed.")));
    EXPECT_EQ(edited.calls(), "onSuccess();");
    EXPECT_EQ(removed.lastError(), "50200 gone");
}

TEST_F(ParticipantExportsTest, DisposeFreesTheContextAndWithoutOneSaysSo) {
    auto member = std::make_shared<FakeMember>("erin");
    // The context is made by hand and not through a cache, so the handle is the only way to it,
    // and nativeDispose is what has to delete it.
    jobject wrapper = testing::newWrapperObject(
        env_, javaClass::kParticipantImpl, jni_loom::jlongFromPointer(new MemberContext(member, client_.get())));
    // One reference is the local variable and the other is held by the context. After
    // nativeDispose the count is back to 1, which shows that the context was deleted and not just
    // detached from the wrapper.
    EXPECT_EQ(member.use_count(), 2);
    callVoid(env_, wrapper, "nativeDispose", "()V");
    EXPECT_EQ(member.use_count(), 1);
    // With handle 0 there is nothing to delete. The export writes this single line and returns,
    // here on a wrapper of the list instead of a participant.
    EXPECT_THAT(
        linesOf([&] { callVoid(env_, zeroHandle(javaClass::kParticipants), "nativeDispose", "()V"); }),
        ElementsAre(HasSubstr("Java_com_zelkor_conversations_Participants_nativeDispose detected null context")));
}

}  // namespace
}  // namespace chat
