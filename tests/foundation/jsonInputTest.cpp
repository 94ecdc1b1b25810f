/*
 * Tests the guards applied to JSON input: a limit on nesting depth, a parser that enforces it, and
 * a conversion to integers that refuses what does not fit. The depth check works on the raw text,
 * so many cases concern telling brackets in strings from real ones. Refusals surface as
 * nlohmann::json exceptions, and the tests pin down which type each kind of bad input gives.
 */
#include "foundation/jsonInput.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace qrx {
namespace {

using json = nlohmann::json;

std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonDepthTest, CountsBracketsOutsideStringsOnly) {
    // The limit without a second argument is 256, and reaching it exactly is allowed.
    EXPECT_TRUE(jsonDepthWithin(nested(256)));
    EXPECT_FALSE(jsonDepthWithin(nested(257)));
    EXPECT_TRUE(jsonDepthWithin("\"" + std::string(1000, '[') + "\""));
    EXPECT_TRUE(jsonDepthWithin("[\"\\\"[[[\"]", 1));
    EXPECT_FALSE(jsonDepthWithin("{\"a\":{\"b\":[]}}", 2));
    // An even run of backslashes before a quote escapes only itself.
    EXPECT_FALSE(jsonDepthWithin(R"(["a\\"[[]]])", 2));
    // A third backslash escapes the quote, so the brackets stay inside the string and the depth is
    // 1.
    EXPECT_TRUE(jsonDepthWithin(R"(["a\\\"[[]]"])", 2));
    EXPECT_TRUE(jsonDepthWithin(R"(["\"[[[[)", 1));
    EXPECT_TRUE(jsonDepthWithin(R"(["unterminated [[[[)", 1));
    // A text no longer than the limit is settled without a scan; one byte more is scanned.
    EXPECT_TRUE(jsonDepthWithin("[[[", 3));
    EXPECT_FALSE(jsonDepthWithin("[[[[", 3));
}

TEST(JsonDepthTest, RefusesADeepDocumentAsAParseError) {
    EXPECT_NO_THROW(parseJsonInput(nested(256)));
    // 12,000 levels is what once crashed a worker's stack when copied.
    const std::string deep = "{\"event\":" + nested(12000) + "}";
    EXPECT_THROW(parseJsonInput(deep), json::parse_error);
    EXPECT_THROW(parseJsonInput("{"), json::parse_error);
    // The number is too large for a double. The library itself reports that as out_of_range, but
    // callers here get a parse_error.
    EXPECT_THROW(parseJsonInput("[5e555]"), json::parse_error);
    EXPECT_EQ(parseJsonInput("{\"a\":[1,2]}"), json::parse("{\"a\":[1,2]}"));
}

TEST(JsonIntegerTest, ConvertsOnlyWhatFits) {
    EXPECT_EQ(jsonInteger<int32_t>(json(-5)), -5);
    EXPECT_EQ(jsonInteger<int32_t>(json(2147483647)), 2147483647);
    EXPECT_EQ(jsonInteger<int32_t>(json(-2147483648LL)), INT32_MIN);
    EXPECT_EQ(jsonInteger<int32_t>(json(3.9)), 3);
    // The fraction is cut off before the range is judged, so this value just fits.
    EXPECT_EQ(jsonInteger<int32_t>(json(-2147483648.5)), INT32_MIN);
    EXPECT_EQ(jsonInteger<int32_t>(json(true)), 1);
    EXPECT_EQ(jsonInteger<int64_t>(json(3000000000LL)), 3000000000LL);
    EXPECT_EQ(jsonInteger<uint64_t>(json::parse("18446744073709551615")), UINT64_MAX);
    EXPECT_EQ(jsonInteger<uint32_t>(json(4294967295u)), 4294967295u);

    // Among these, 4294967296 + 54007 would pass as 54007 if it were cut to 32 bits, and the last
    // number exceeds uint64_t, so the parser stores it as a double.
    const json outside[] = {json(3000000000LL),     json(-2147483649LL), json(4294967296LL + 54007),
                            json(3e31),             json(4e66),          json(1e10),
                            json(2147483648.0),     json(-2147483649.0), json::parse("18446744073709551616")};
    for (const json& value : outside) {
        EXPECT_THROW(jsonInteger<int32_t>(value), json::out_of_range) << value.dump();
    }
    EXPECT_THROW(jsonInteger<uint32_t>(json(-1)), json::out_of_range);
    // This is 2^63, one more than INT64_MAX. INT64_MAX converted to double rounds up to the same
    // number, so a plain "not greater than" test would let it through.
    EXPECT_THROW(jsonInteger<int64_t>(json(9223372036854775808.0)), json::out_of_range);
    EXPECT_THROW(jsonInteger<uint64_t>(json(18446744073709551616.0)), json::out_of_range);
    EXPECT_THROW(jsonInteger<int32_t>(json("12")), json::type_error);
    EXPECT_THROW(jsonInteger<int32_t>(json()), json::type_error);
}

}  // namespace
}  // namespace qrx
