#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/MessageInfo.h"

namespace qrx {
namespace {

TEST(MessageInfoTest, IndexFromNumbersAndBooleans) {
    struct Case {
        const char* json;
        int32_t index;
    };
    for (const Case c : {Case{R"({"index":5})", 5}, Case{R"({"index":-3})", -3}, Case{R"({"index":7.9})", 7},
                         Case{R"({"index":true})", 1}, Case{R"({"index":0,"other":"x"})", 0}}) {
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
    // A float outside the int range has no defined conversion: refused, not wrapped.
    EXPECT_THROW(MessageInfo(nlohmann::json::parse(R"({"index":1e20})")), std::out_of_range);
}

}  // namespace
}  // namespace qrx
