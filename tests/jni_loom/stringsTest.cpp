#include "jni_loom/strings.h"

#include <vector>

#include <gmock/gmock.h>

#include "jni_loom/LocalFrame.h"
#include "tests/support/jvm/JvmEnvironment.h"

namespace jni_loom {
namespace {

using qrx::testing::JvmEnvironment;

auto* const kJvm = qrx::testing::addJvmEnvironment();

std::u16string javaUnits(JNIEnv* env, jstring string) {
    std::vector<jchar> units(static_cast<size_t>(env->GetStringLength(string)));
    env->GetStringRegion(string, 0, static_cast<jsize>(units.size()), units.data());
    return std::u16string(units.begin(), units.end());
}

jstring newJavaString(JNIEnv* env, const std::u16string& units) {
    std::vector<jchar> chars(units.begin(), units.end());
    chars.push_back(0);
    return env->NewString(chars.data(), static_cast<jsize>(units.size()));
}

struct Text {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

void PrintTo(const Text& text, std::ostream* os) { *os << text.name; }

class WellFormedText : public ::testing::TestWithParam<Text> {
protected:
    JNIEnv* env_ = JvmEnvironment::env();
    LocalFrame frame_{env_, 4};
};

TEST_P(WellFormedText, ReachesJavaAsItsUtf16Units) {
    jstring string = JavaStringFromStdString(env_, GetParam().utf8);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(javaUnits(env_, string), GetParam().utf16);
}

TEST_P(WellFormedText, ComesBackFromJavaAsItsUtf8Bytes) {
    EXPECT_EQ(JavaToStdString(env_, newJavaString(env_, GetParam().utf16)), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WellFormedText,
    ::testing::Values(Text{"ascii", "plain text", u"plain text"},
                      Text{"twoBytes", "caf\xc3\xa9 \xc3\x9f", u"caf\u00e9 \u00df"},
                      Text{"threeBytes", "\xe2\x82\xac \xe4\xb8\xad", u"\u20ac \u4e2d"},
                      Text{"surrogatePair", "\xf0\x9f\x98\x80", u"\U0001F600"},
                      Text{"empty", "", u""},
                      Text{"byteOrderMark", "\xef\xbb\xbfx", u"\ufeffx"},
                      Text{"nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      Text{"mixed", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z", u"a\u00e9\u20ac\U0001F600z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JavaToStdString, ANullJavaStringIsTheEmptyText) {
    EXPECT_EQ(JavaToStdString(JvmEnvironment::env(), nullptr), "");
}

// Each malformed sequence (as much of it as was well-formed so far) becomes one U+FFFD.
class MalformedUtf8 : public ::testing::TestWithParam<Text> {};

TEST_P(MalformedUtf8, BecomesReplacementCharactersInJava) {
    JNIEnv* env = JvmEnvironment::env();
    LocalFrame frame(env, 2);
    EXPECT_EQ(javaUnits(env, JavaStringFromStdString(env, GetParam().utf8)), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedUtf8,
    ::testing::Values(Text{"invalidByte", "a\xff" "b", u"a\ufffdb"},
                      Text{"strayContinuation", "\x80x", u"\ufffdx"},
                      Text{"cutAtTheEnd", "ab\xe2\x82", u"ab\ufffd"},
                      Text{"cutBeforeAscii", "\xf0\x9f\x98z", u"\ufffdz"},
                      Text{"cutByANewLead", "\xc3\xc3\xa9", u"\ufffd\u00e9"},
                      Text{"overlong", "\xc0\xaf", u"\ufffd\ufffd"},
                      Text{"overlongThreeBytes", "\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},
                      Text{"encodedSurrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
                      Text{"aboveMaximum", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
                      Text{"invalidLead", "\xf5\x80", u"\ufffd\ufffd"}),
    [](const auto& info) { return std::string(info.param.name); });

class UnpairedSurrogate : public ::testing::TestWithParam<Text> {};

TEST_P(UnpairedSurrogate, BecomesAReplacementCharacter) {
    JNIEnv* env = JvmEnvironment::env();
    LocalFrame frame(env, 2);
    EXPECT_EQ(JavaToStdString(env, newJavaString(env, GetParam().utf16)), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnpairedSurrogate,
    ::testing::Values(Text{"loneHigh", "\xef\xbf\xbd", std::u16string(1, char16_t(0xd83d))},
                      Text{"loneLow", "\xef\xbf\xbdx", std::u16string{char16_t(0xde00), u'x'}},
                      Text{"highBeforeText", "a\xef\xbf\xbdz", std::u16string{u'a', char16_t(0xd83d), u'z'}},
                      Text{"highBeforePair", "\xef\xbf\xbd\xf0\x9f\x98\x80",
                           std::u16string{char16_t(0xd83d), char16_t(0xd83d), char16_t(0xde00)}},
                      Text{"reversedPair", "\xef\xbf\xbd\xef\xbf\xbd",
                           std::u16string{char16_t(0xde00), char16_t(0xd83d)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jni_loom
