#include <gtest/gtest.h>

#include "sync/activities/getJsonTimestamp.h"

// Members of replies are read through the activities' tests; here what no
// reply body of an activity can show.
namespace qrx {
namespace {

TEST(GetJsonTimestamp, OfANonObjectIsEmpty) {
    for (const nlohmann::json& json :
         {nlohmann::json::array({"2020-01-02T03:04:05Z"}), nlohmann::json("2020-01-02T03:04:05Z"), nlohmann::json()}) {
        EXPECT_EQ(getJsonTimestamp(json, "date_expires"), std::nullopt) << json.dump();
    }
}

TEST(GetJsonTimestamp, AValueOfAnotherTypeIsTheLibrarysTypeError) {
    EXPECT_THROW(getJsonTimestamp(nlohmann::json{{"date_expires", true}}, "date_expires"), nlohmann::json::type_error);
    EXPECT_THROW(getJsonTimestamp(nlohmann::json{{"date_expires", {{"t", 1}}}}, "date_expires"),
                 nlohmann::json::type_error);
}

}  // namespace
}  // namespace qrx
