/*
 * Checks the shape, repeatability and uniqueness of generated UUIDs, request ids and random
 * strings. Shape is checked by position or regular expression, repeated where a single random draw
 * could pass by luck. Repeatability relies on reseedRandom() being called before each series of
 * ids. Uniqueness is tested by collecting the draws of several threads in sets and comparing their
 * sizes with the number of draws.
 */
#include "foundation/identifiers.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qrx {
namespace {

using ::testing::MatchesRegex;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(Identifiers, UuidIsVersionFourWithTheStandardVariant) {
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = generateUuid();
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (size_t pos = 0; pos < uuid.size(); ++pos) {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
                ASSERT_EQ(uuid[pos], '-') << uuid;
            } else {
                ASSERT_TRUE(isLowerHex(uuid[pos])) << uuid;
            }
        }
        // With hyphens at 8, 13, 18 and 23, index 14 is the first digit of the third group, which
        // holds the version.
        EXPECT_EQ(uuid[14], '4') << uuid;
        // The top two bits of this digit are fixed at 10, which leaves 8, 9, a and b.
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    }
}

TEST(Identifiers, RequestIdIsRqAndThirtyTwoHexDigitsOfAVersionFourUuid) {
    for (int i = 0; i < 200; ++i) {
        const std::string id = generateRequestId();
        ASSERT_THAT(id, MatchesRegex("RQ[0-9a-f]{32}"));
        // Without hyphens the version digit moves from 14 to 12 and the variant digit from 19 to
        // 16; the 2 skips the "RQ".
        EXPECT_EQ(id[2 + 12], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[2 + 16]), std::string::npos) << id;
    }
}

// A seeded simulation replays its request ids; ids stay ids whatever the seed.
TEST(Identifiers, ReseedingReplaysTheRequestIds) {
    auto ids = [](uint64_t seed) {
        reseedRandom(seed);
        std::vector<std::string> made;
        for (int i = 0; i < 3; ++i) made.push_back(generateRequestId());
        return made;
    };
    const std::vector<std::string> first = ids(0);
    // Seeding again must restart the series, although three ids have been drawn in between.
    EXPECT_EQ(ids(0), first);
    EXPECT_NE(ids(1), first);
    EXPECT_NE(first[0], first[1]);
    for (const std::string& id : first) EXPECT_THAT(id, MatchesRegex("RQ[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"));
}

TEST(Identifiers, AppendUuidHexKeepsWhatIsAlreadyThere) {
    std::string text = "prefix:";
    appendUuidHex(text);
    EXPECT_THAT(text, MatchesRegex("prefix:[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"));
}

TEST(Identifiers, RandomStringHasTheAskedLengthAndAlphabet) {
    EXPECT_EQ(generateRandomString(0), "");
    // A negative length counts as zero and must not be turned into a huge unsigned size.
    EXPECT_EQ(generateRandomString(-3), "");
    EXPECT_THAT(generateRandomString(5), MatchesRegex("[0-9a-zA-Z]{5}"));
    EXPECT_THAT(generateRandomString(1000), MatchesRegex("[0-9a-zA-Z]{1000}"));

    // Over enough draws every character of the alphabet turns up.
    std::set<char> seen;
    // Each character is expected about 20000 / 62, or some 320 times, so one missing by chance is
    // practically impossible.
    for (char c : generateRandomString(20000)) seen.insert(c);
    // 10 digits and twice 26 letters make 62.
    EXPECT_EQ(seen.size(), 62u);
}

TEST(Identifiers, NoneRepeatOverManyDrawsFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kDraws = 2000;
    std::mutex mutex;
    std::set<std::string> uuids;
    std::set<std::string> requestIds;
    std::set<std::string> randomStrings;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Draws are collected per thread and merged under the lock afterwards, so the mutex
            // does not serialise the generators being tested.
            std::vector<std::string> u, r, s;
            for (int i = 0; i < kDraws; ++i) {
                u.push_back(generateUuid());
                r.push_back(generateRequestId());
                s.push_back(generateRandomString(16));
            }
            std::lock_guard<std::mutex> lock(mutex);
            uuids.insert(u.begin(), u.end());
            requestIds.insert(r.begin(), r.end());
            randomStrings.insert(s.begin(), s.end());
        });
    }
    for (auto& thread : threads) thread.join();
    // A set drops duplicates, so a single repeat among the 8 * 2000 = 16000 draws would make it
    // smaller.
    EXPECT_EQ(uuids.size(), size_t{kThreads * kDraws});
    EXPECT_EQ(requestIds.size(), size_t{kThreads * kDraws});
    EXPECT_EQ(randomStrings.size(), size_t{kThreads * kDraws});
}

}  // namespace
}  // namespace qrx
