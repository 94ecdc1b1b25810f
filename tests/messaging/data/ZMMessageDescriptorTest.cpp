/*
 * Checks that ZMMessageDescriptor takes its values out of the JSON when it is built, that its
 * setters replace them, and that building it without JSON is logged and can be told apart by the
 * index.
 */
#include "messaging/data/ZMMessageDescriptor.h"

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

TEST(ZMMessageDescriptorTest, CopiesTheLastMessage) {
    struct Case {
        const char* json;
        int64_t index;
    };
    // A missing, negative or quoted index reads as 0. 5000000000 does not fit in 32 bits, so this
    // case fails if the index is narrowed anywhere on its way.
    for (const Case c : {Case{R"({"index":7})", 7}, Case{R"({})", 0}, Case{R"({"index":-3})", 0},
                         Case{R"({"index":"7"})", 0}, Case{R"({"index":5000000000})", 5000000000}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ZMMessageDescriptor(std::make_shared<ZMJson>(c.json)).getIndex(), c.index);
    }
    auto json = std::make_shared<ZMJson>(R"({"sid":"IM1","author":"alice","timestamp":"2020-01-02T03:04:05Z"})");
    ZMMessageDescriptor descriptor(json);
    json->parse("{}");  // copied out, not kept
    EXPECT_EQ(descriptor.getSid(), "IM1");
    EXPECT_EQ(descriptor.getAuthor(), "alice");
    EXPECT_EQ(descriptor.getTimestamp(), "2020-01-02T03:04:05Z");
    descriptor.setSid("IM2");
    descriptor.setAuthor("bob");
    descriptor.setTimestamp("later");
    descriptor.setIndex(9);
    EXPECT_EQ(descriptor.getSid(), "IM2");
    EXPECT_EQ(descriptor.getAuthor(), "bob");
    EXPECT_EQ(descriptor.getTimestamp(), "later");
    EXPECT_EQ(descriptor.getIndex(), 9);
}

TEST(ZMMessageDescriptorTest, WithoutJsonLogsAndHasNoIndex) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    // A null pointer differs from an empty object: "{}" gives index 0, whereas no JSON at all
    // gives -1.
    const ZMMessageDescriptor descriptor(nullptr);
    capture.sync();
    EXPECT_TRUE(capture.contains("Chat VRT | last message descriptor: error parsing json"));
    EXPECT_EQ(descriptor.getIndex(), -1);
    EXPECT_EQ(descriptor.getSid(), "");
}

}  // namespace
}  // namespace qrx
