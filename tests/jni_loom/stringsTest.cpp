#include <gmock/gmock.h>

#include <vector>

#include "jni_loom/LocalFrame.h"
#include "jni_loom/strings.h"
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

INSTANTIATE_TEST_SUITE_P(Texts, WellFormedText,
                         ::testing::Values(Text{"ascii", "plain text", u"plain text"},
                                           Text{"twoBytes", "caf\xc3\xa9 \xc3\x9f", u"caf\u00e9 \u00df"},
                                           Text{"threeBytes", "\xe2\x82\xac \xe4\xb8\xad", u"\u20ac \u4e2d"},
                                           Text{"surrogatePair", "\xf0\x9f\x98\x80", u"\U0001F600"},
                                           Text{"empty", "", u""}, Text{"byteOrderMark", "\xef\xbb\xbfx", u"\ufeffx"},
                                           Text{"nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                                           Text{"mixed", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z",
                                                u"a\u00e9\u20ac\U0001F600z"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JavaToStdString, ANullJavaStringIsTheEmptyText) { EXPECT_EQ(JavaToStdString(JvmEnvironment::env(), nullptr), ""); }

// Malformed input on either side never throws out of a conversion.
TEST(JavaStringFromStdString, MalformedUtf8ArrivesWithReplacementCharacters) {
    JNIEnv* env = JvmEnvironment::env();
    LocalFrame frame(env, 2);
    EXPECT_EQ(javaUnits(env, JavaStringFromStdString(env, "a\xff\xe2\x82")), u"a\ufffd\ufffd");
}

TEST(JavaToStdString, AnUnpairedSurrogateBecomesAReplacementCharacter) {
    JNIEnv* env = JvmEnvironment::env();
    LocalFrame frame(env, 2);
    const std::u16string units{u'a', char16_t(0xd83d), u'z', char16_t(0xde00)};
    EXPECT_EQ(JavaToStdString(env, newJavaString(env, units)), "a\xef\xbf\xbdz\xef\xbf\xbd");
}

}  // namespace
}  // namespace jni_loom
