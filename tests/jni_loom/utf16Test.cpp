#include <gtest/gtest.h>

#include <ostream>

#include "jni_loom/utf16.h"

namespace jni_loom {
namespace {

struct Text {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

void PrintTo(const Text& text, std::ostream* os) { *os << text.name; }

class WellFormedText : public ::testing::TestWithParam<Text> {};

TEST_P(WellFormedText, ConvertsBothWays) {
    EXPECT_EQ(utf8ToUtf16(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, WellFormedText,
                         ::testing::Values(Text{"ascii", "plain text", u"plain text"},
                                           Text{"lastOfEachLength", "\x7f\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf",
                                                u"\u007f\u07ff\uffff\U0010FFFF"},
                                           Text{"firstOfEachLength", "\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80",
                                                u"\u0080\u0800\U00010000"},
                                           Text{"aroundSurrogates", "\xed\x9f\xbf\xee\x80\x80", u"\ud7ff\ue000"},
                                           Text{"byteOrderMark", "\xef\xbb\xbf", u"\ufeff"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each malformed sequence (as much of it as was well-formed so far) becomes one U+FFFD.
class MalformedUtf8 : public ::testing::TestWithParam<Text> {};

TEST_P(MalformedUtf8, BecomesReplacementCharacters) { EXPECT_EQ(utf8ToUtf16(GetParam().utf8), GetParam().utf16); }

INSTANTIATE_TEST_SUITE_P(Texts, MalformedUtf8,
                         ::testing::Values(Text{"invalidByte",
                                                "a\xff"
                                                "b",
                                                u"a\ufffdb"},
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

TEST_P(UnpairedSurrogate, BecomesAReplacementCharacter) { EXPECT_EQ(utf16ToUtf8(GetParam().utf16), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(Texts, UnpairedSurrogate,
                         ::testing::Values(Text{"loneHigh", "\xef\xbf\xbd", std::u16string(1, char16_t(0xd83d))},
                                           Text{"loneLow", "\xef\xbf\xbdx", std::u16string{char16_t(0xde00), u'x'}},
                                           Text{"highBeforeText", "a\xef\xbf\xbdz",
                                                std::u16string{u'a', char16_t(0xd83d), u'z'}},
                                           Text{"highBeforePair", "\xef\xbf\xbd\xf0\x9f\x98\x80",
                                                std::u16string{char16_t(0xd83d), char16_t(0xd83d), char16_t(0xde00)}},
                                           Text{"reversedPair", "\xef\xbf\xbd\xef\xbf\xbd",
                                                std::u16string{char16_t(0xde00), char16_t(0xd83d)}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jni_loom
