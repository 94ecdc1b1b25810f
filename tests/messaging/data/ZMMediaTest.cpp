/*
 * Checks how ZMMedia turns a JSON object into typed fields: which keys it reads, and what its
 * getters return when a value is absent, has the wrong type or does not fit.
 */
#include "messaging/data/ZMMedia.h"

#include <gtest/gtest.h>

namespace qrx {
namespace {

TEST(ZMMediaTest, CopiesTheCamelCaseKeys) {
    const ZMMedia media(std::make_shared<ZMJson>(
        R"({"sid":"ME1","contentType":"image/png","category":"media","filename":"a.png","size":2048})"));
    EXPECT_EQ(media.getSid(), "ME1");
    EXPECT_EQ(media.getContentType(), "image/png");
    EXPECT_EQ(media.getCategory(), "media");
    EXPECT_EQ(media.getFilename(), optional<std::string>("a.png"));
    EXPECT_EQ(media.getSize(), 2048);
}

TEST(ZMMediaTest, MissingOrMistypedValuesGiveDefaults) {
    // The first text uses the snake-case key, which is not read, with a null name and a negative
    // size; the second has both types swapped. None of this throws: each getter falls back to its
    // own default.
    for (const char* json : {R"({"content_type":"image/png","filename":null,"size":-1})",
                             R"({"filename":5,"size":"2048"})", R"({})"}) {
        SCOPED_TRACE(json);
        const ZMMedia media(std::make_shared<ZMJson>(json));
        EXPECT_EQ(media.getContentType(), "");
        EXPECT_FALSE(media.getFilename());
        EXPECT_EQ(media.getSize(), 0);
    }
}

TEST(ZMMediaTest, AnEmptyFileNameIsPresentAndOnlyAFittingUnsignedSizeCounts) {
    EXPECT_FALSE(ZMMedia(std::make_shared<ZMJson>(R"({"sid":"ME1"})")).getFilename());
    EXPECT_EQ(ZMMedia(std::make_shared<ZMJson>(R"({"filename":""})")).getFilename(), optional<std::string>(""));

    // Sizes are neither converted nor clamped. 2147483647 is the largest int32_t and is kept,
    // while one more gives 0, as do a quoted number, a negative one and a fraction.
    const std::pair<const char*, int32_t> sizes[] = {
        {R"({"size":1024})", 1024},       {R"({"size":"1024"})", 0},        {R"({"size":-5})", 0},
        {R"({"size":2147483647})", 2147483647}, {R"({"size":2147483648})", 0}, {R"({"size":1.5})", 0},
    };
    for (const auto& [json, size] : sizes) {
        SCOPED_TRACE(json);
        EXPECT_EQ(ZMMedia(std::make_shared<ZMJson>(json)).getSize(), size);
    }
}

}  // namespace
}  // namespace qrx
