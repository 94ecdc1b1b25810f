/*
 * Checks the conversions from native values to Java objects: integers to enumeration constants,
 * optional counts to java.lang.Long, and containers to ArrayList. The parameterized suites run a
 * table of cases through one conversion and read the Java object back through its own methods. The
 * fixture supplies the JNI environment, a frame for local references and a helper that turns a
 * Java list into strings to compare.
 */
#include <gmock/gmock.h>

#include <list>
#include <string>
#include <vector>

#include "jni/converters.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/jvm/FatalMessageMatcher.h"

namespace chat {
namespace {

using qrx::testing::IsFatalMessage;
using qrx::testing::JvmEnvironment;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Initialized before the tests start, so the environment is registered in time for the fixture to
// take its JNIEnv.
auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

class ConvertersTest : public ::testing::Test {
protected:
    // The elements' texts (toString), in the list's order.
    std::vector<std::string> texts(jobject list) {
        // The wrapper lets a Java method be called by name and signature with a native result
        // type, here int for size.
        jni_loom::GlobalRef ref(list);
        std::vector<std::string> out;
        const int size = ref.call<int>("size", "()I");
        for (int i = 0; i < size; ++i) {
            // The class is taken from the list itself, so the helper works for whatever list type
            // the converter returns. The class and the element are new local references on each
            // turn, and the loop does not delete them.
            jobject element = env_->CallObjectMethod(list, env_->GetMethodID(env_->GetObjectClass(list), "get",
                                                                             "(I)Ljava/lang/Object;"), i);
            // An exception from get has to be noticed here, since most JNI calls are not allowed
            // while one is pending.
            qrx::testing::expectNoException(env_);
            out.push_back(jni_loom::GlobalRef(element).call<std::string>("toString", "()Ljava/lang/String;"));
        }
        return out;
    }

    JNIEnv* env_ = JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 64};
};

// One enumeration and how far to count through it. The values must run from 0 without a gap,
// because the test tries each integer below count.
struct EnumCase {
    JavaEnum enumeration;
    int count;  // its values are 0 .. count - 1
};

class FromIntTest : public ConvertersTest, public ::testing::WithParamInterface<EnumCase> {};

// A round trip: the integer is turned into a constant, and the constant's getValue has to give the
// integer back. With a count of 3 the values 0, 1 and 2 are tried.
TEST_P(FromIntTest, EveryValueGivesItsConstant) {
    const JavaEnum& enumeration = GetParam().enumeration;
    for (int value = 0; value < GetParam().count; ++value) {
        jobject constant = fromInt(env_, enumeration, value);
        ASSERT_TRUE(env_->IsInstanceOf(constant, jni_loom::FindClass(enumeration.className))) << value;
        EXPECT_EQ(jni_loom::GlobalRef(constant).call<int>("getValue", "()I"), value) << enumeration.className;
    }
}

// Client synchronization starts at 1 in the core, but its enumeration has a 0 too.
INSTANTIATE_TEST_SUITE_P(Enumerations, FromIntTest,
                         ::testing::Values(EnumCase{enums::kNotificationLevel, 2},
                                           EnumCase{enums::kConversationStatus, 3},
                                           EnumCase{enums::kConversationSynchronizationStatus, 5},
                                           EnumCase{enums::kConversationState, 4},
                                           EnumCase{enums::kConversationUpdateReason, 9},
                                           EnumCase{enums::kMessageUpdateReason, 4},
                                           EnumCase{enums::kParticipantUpdateReason, 3},
                                           EnumCase{enums::kUserUpdateReason, 4},
                                           EnumCase{enums::kClientSynchronizationStatus, 4},
                                           EnumCase{enums::kConnectionState, 6},
                                           EnumCase{enums::kDeliveryAmount, 3},
                                           EnumCase{enums::kDeliveryStatus, 6}));

using ConvertersDeathTest = ConvertersTest;

// 99 is not a value of this enumeration, so the Java fromInt throws. The expected message names
// the class and the value, which shows that the exception check follows the call directly. The
// death happens in a child process, so later tests still have their JVM.
TEST_F(ConvertersDeathTest, AThrowingFromIntEndsTheProcessBeforeAnyLaterJniCall) {
    EXPECT_DEATH(fromInt(env_, enums::kConnectionState, 99),
                 IsFatalMessage("jni/converters.cpp", "!env->ExceptionCheck()",
                                "Failed to call fromInt of com/zelkor/conversations/ConversationsClient$ConnectionState "
                                "with 99"));
}

TEST_F(ConvertersTest, TheNotificationLevelGivesItsValue) {
    EXPECT_EQ(notificationLevelValue(env_, fromInt(env_, enums::kNotificationLevel, 1)), 1);
    EXPECT_EQ(notificationLevelValue(env_, fromInt(env_, enums::kNotificationLevel, 0)), 0);
}

// An input count, the flag passed with it and the long expected in the box. An absent boxed means
// that the result itself is a null reference, which differs from a box holding 0.
struct CountCase {
    qrx::optional<int32_t> value;
    int allowNull;
    qrx::optional<jlong> boxed;  // absent: null
};

class JavaLongFromOptionalTest : public ConvertersTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(JavaLongFromOptionalTest, BoxesTheCount) {
    jobject boxed = javaLongFromOptional(env_, GetParam().value, GetParam().allowNull);
    // The null case returns early, as there is no object whose long value could be read.
    if (!GetParam().boxed) {
        EXPECT_EQ(boxed, nullptr);
        return;
    }
    ASSERT_NE(boxed, nullptr);
    ASSERT_TRUE(env_->IsInstanceOf(boxed, jni_loom::FindClass("java/lang/Long")));
    jmethodID longValue = env_->GetMethodID(jni_loom::FindClass("java/lang/Long"), "longValue", "()J");
    EXPECT_EQ(env_->CallLongMethod(boxed, longValue), *GetParam().boxed);
    qrx::testing::expectNoException(env_);
}

// The flag matters only for an absent count: with kAllowNull it gives null, with 0 it gives a
// boxed 0. The case with 2 gives 0 as well, so a nonzero flag is not by itself permission for
// null.
INSTANTIATE_TEST_SUITE_P(Counts, JavaLongFromOptionalTest,
                         ::testing::Values(CountCase{5, 0, 5}, CountCase{5, kAllowNull, 5},
                                           // Sign-extended, never read as unsigned.
                                           CountCase{-1, 0, -1}, CountCase{INT32_MIN, 0, jlong{INT32_MIN}},
                                           CountCase{std::nullopt, kAllowNull, std::nullopt},
                                           CountCase{std::nullopt, 0, 0}, CountCase{std::nullopt, 2, 0}));

TEST_F(ConvertersTest, ListsKeepTheContainersOrder) {
    // The input is deliberately unsorted and holds an empty string, so sorting or dropping empty
    // elements would show.
    EXPECT_THAT(texts(arrayListFromStringList(env_, {"b", "a", "", "c"})), ElementsAre("b", "a", "", "c"));
    EXPECT_THAT(texts(arrayListFromStringList(env_, {})), IsEmpty());
    const std::list<int> values = {3, 1, 2};
    // The enumeration has the values 0 to 2, so 3 is mapped to 2 first. The input 3, 1, 2 becomes
    // 2, 1, 2, which reads as ALL, SOME, ALL.
    jobject list = arrayListFromList(env_, values, [](JNIEnv* env, int value) {
        return fromInt(env, enums::kDeliveryAmount, value == 3 ? 2 : value);
    });
    EXPECT_THAT(texts(list), ElementsAre("ALL", "SOME", "ALL"));
    EXPECT_TRUE(env_->IsInstanceOf(list, jni_loom::FindClass("java/util/ArrayList")));
}

}  // namespace
}  // namespace chat
