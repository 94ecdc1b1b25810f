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
    EXPECT_EQ(media.getSize(), 2048u);
}

TEST(ZMMediaTest, MissingOrMistypedValuesGiveDefaults) {
    for (const char* json : {R"({"content_type":"image/png","filename":null,"size":-1})",
                             R"({"filename":5,"size":"2048"})", R"({})"}) {
        SCOPED_TRACE(json);
        const ZMMedia media(std::make_shared<ZMJson>(json));
        EXPECT_EQ(media.getContentType(), "");
        EXPECT_FALSE(media.getFilename());
        EXPECT_EQ(media.getSize(), 0u);
    }
}

}  // namespace
}  // namespace qrx
