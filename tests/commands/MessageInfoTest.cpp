/*
 * Checks how MessageInfo turns the "index" value of a JSON record into an int64_t, and which
 * records it refuses with an exception.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "commands/MessageInfo.h"

namespace qrx {
namespace {

TEST(MessageInfoTest, IndexFromNumbersAndBooleans) {
    struct Case {
        const char* json;
        int64_t index;
    };
    // Fractions are cut toward zero, so 7.9 gives 7, and true counts as 1. The last two cases are
    // the exact ends of the int64_t range and must still be accepted.
    for (const Case c :
         {Case{R"({"index":5})", 5}, Case{R"({"index":-3})", -3}, Case{R"({"index":7.9})", 7},
          Case{R"({"index":true})", 1}, Case{R"({"index":0,"other":"x"})", 0},
          Case{R"({"index":3000000000})", 3000000000LL}, Case{R"({"index":9223372036854775807})", INT64_MAX},
          Case{R"({"index":-9223372036854775808})", INT64_MIN}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(MessageInfo(nlohmann::json::parse(c.json)).index, c.index);
    }
}

TEST(MessageInfoTest, MissingOrMistypedIndexRaises) {
    EXPECT_THROW(MessageInfo(nlohmann::json::parse(R"({"resource_url":"https://x"})")), nlohmann::json::out_of_range);
    try {
        MessageInfo(nlohmann::json::parse(R"({"index":"5"})"));
        FAIL();
    } catch (const nlohmann::json::type_error& error) {
        EXPECT_NE(std::string(error.what()).find("type must be number, but is string"), std::string::npos);
    }
    // Outside the 64-bit range: refused, not wrapped (a float has no defined conversion there).
    for (const char* json : {R"({"index":1e20})", R"({"index":9223372036854775808})", R"({"index":-1e19})"}) {
        // 9223372036854775808 is one more than INT64_MAX, so it parses as an unsigned integer,
        // while 1e20 and -1e19 parse as floating point. Both forms need the range check.
        SCOPED_TRACE(json);
        EXPECT_THROW(MessageInfo(nlohmann::json::parse(json)), nlohmann::json::out_of_range);
    }
}

}  // namespace
}  // namespace qrx
