#include "transport/plexwire/HandBackQueue.h"

#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Latch.h"
#include "tests/support/plexwire/ControlledExecutor.h"

namespace qrx::plexwire {
namespace {

using qrx::testing::ControlledExecutor;
using qrx::testing::Latch;
using ::testing::ElementsAre;
using Bytes = HandBackQueue::Bytes;

Bytes frame(const std::string& text) { return std::make_shared<std::vector<char>>(text.begin(), text.end()); }

// Records the frames handed back. Unsynchronised on purpose: the queue promises
// one call at a time, and ThreadSanitizer holds it to that.
struct Recorder {
    std::vector<std::string> frames;
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};

    HandBackQueue::HandBack handBack() {
        return [this](const Bytes& bytes) {
            if (inside.exchange(true)) overlapped = true;
            frames.emplace_back(bytes->begin(), bytes->end());
            std::this_thread::yield();
            inside = false;
        };
    }
};

struct OrderCase {
    // The order in which the frames at places 0, 1, 2 end; "-" marks a frame
    // that needs no hand-back (completed natively).
    std::vector<std::pair<int, std::string>> ends;
    // What has been handed back after each end.
    std::vector<std::vector<std::string>> after;
};

TEST(HandBackQueueTest, AFrameGoesBackOnlyAfterEveryEarlierFrameEnded) {
    const std::vector<OrderCase> cases = {
        {{{0, "a"}, {1, "b"}, {2, "c"}}, {{"a"}, {"a", "b"}, {"a", "b", "c"}}},
        {{{2, "c"}, {1, "b"}, {0, "a"}}, {{}, {}, {"a", "b", "c"}}},
        {{{1, "b"}, {0, "a"}, {2, "c"}}, {{}, {"a", "b"}, {"a", "b", "c"}}},
        // A frame completed natively holds no one up once it has ended.
        {{{2, "c"}, {0, "-"}, {1, "b"}}, {{}, {}, {"b", "c"}}},
        {{{1, "-"}, {2, "c"}, {0, "a"}}, {{}, {}, {"a", "c"}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Recorder recorder;
        HandBackQueue queue(recorder.handBack());
        for (uint64_t place = 0; place < 3; ++place) EXPECT_EQ(queue.arrive(), place);
        for (size_t step = 0; step < cases[i].ends.size(); ++step) {
            const auto& [place, text] = cases[i].ends[step];
            queue.done(static_cast<uint64_t>(place), text == "-" ? nullptr : frame(text));
            EXPECT_EQ(recorder.frames, cases[i].after[step]) << "case " << i << ", step " << step;
        }
        EXPECT_EQ(queue.size(), 0u) << "case " << i;
    }
}

TEST(HandBackQueueTest, PlacesCountOnAcrossEmptyingsAndAWithdrawnPlaceIsReused) {
    Recorder recorder;
    HandBackQueue queue(recorder.handBack());
    queue.done(queue.arrive(), frame("a"));
    const uint64_t second = queue.arrive();
    EXPECT_EQ(second, 1u);
    const uint64_t third = queue.arrive();
    queue.withdraw(third);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.arrive(), third);
    // A place withdrawn behind others ends as a frame that needs no hand-back.
    const uint64_t fourth = queue.arrive();
    queue.withdraw(third);
    queue.done(fourth, frame("d"));
    EXPECT_THAT(recorder.frames, ElementsAre("a"));
    queue.done(second, frame("b"));
    EXPECT_THAT(recorder.frames, ElementsAre("a", "b", "d"));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(HandBackQueueTest, AHandBackThatThrowsLeavesTheRestForTheNextEnd) {
    std::vector<std::string> frames;
    HandBackQueue queue([&](const Bytes& bytes) {
        if (bytes->front() == 'x') throw std::runtime_error("refused");
        frames.emplace_back(bytes->begin(), bytes->end());
    });
    const uint64_t first = queue.arrive();
    const uint64_t second = queue.arrive();
    const uint64_t third = queue.arrive();
    queue.done(second, frame("b"));
    EXPECT_THROW(queue.done(first, frame("x")), std::runtime_error);
    queue.done(third, frame("c"));
    EXPECT_THAT(frames, ElementsAre("b", "c"));
}

// Frames end on many threads at once, last arrived first: the hand-back keeps
// the arrival order and never runs twice at a time.
TEST(HandBackQueueTest, FramesEndingInParallelGoBackInArrivalOrder) {
    constexpr int kFrames = 400;
    auto executor = std::make_shared<ControlledExecutor>(4);
    Recorder recorder;
    Latch handedBack(1);
    int expected = 0;
    std::vector<std::string> arrived;
    HandBackQueue queue([&, handBack = recorder.handBack()](const Bytes& bytes) {
        handBack(bytes);
        if (recorder.frames.size() == static_cast<size_t>(expected)) handedBack.countDown();
    });
    executor->hold();
    for (int i = 0; i < kFrames; ++i) {
        const uint64_t place = queue.arrive();
        // Every third frame is completed natively and needs no hand-back.
        Bytes bytes = i % 3 == 1 ? nullptr : frame("f" + std::to_string(i));
        if (bytes) arrived.emplace_back(bytes->begin(), bytes->end());
        executor->post([&queue, place, bytes] { queue.done(place, bytes); });
    }
    expected = static_cast<int>(arrived.size());
    ASSERT_EQ(executor->held(), static_cast<size_t>(kFrames));
    executor->releaseAllLastFirst();
    ASSERT_TRUE(handedBack.wait());
    EXPECT_EQ(recorder.frames, arrived);
    EXPECT_FALSE(recorder.overlapped);
    executor->stop();
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace qrx::plexwire
