/*
 * Checks that each object built on the base class gets its own instance number, in sequence on one
 * thread and without repeats across threads, and that its log lines carry that number.
 */
#include "foundation/ZLLoggable.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace qrx {
namespace {

class Widget : public ZLLoggable {
public:
    Widget() : ZLLoggable(logmodule::kZelkor, "Widget") {}
};

TEST(ZLLoggable, ConsecutiveObjectsGetConsecutiveNumbers) {
    Widget a;
    Widget b;
    EXPECT_EQ(std::stoull(b.logInstance()), std::stoull(a.logInstance()) + 1);
    // A copy is an object of its own and does not take over the number.
    Widget copy(a);
    EXPECT_NE(copy.logInstance(), a.logInstance());
}

TEST(ZLLoggable, ObjectsMadeOnManyThreadsNeverShareANumber) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread appends only to its own inner vector, so no lock is needed.
            for (int i = 0; i < kPerThread; ++i) seen[t].push_back(Widget().logInstance());
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (const auto& v : seen) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(ZLLoggable, LogNamesTheObject) {
    testing::LogCapture capture;
    testing::ScopedLogger logger(0);
    Widget w;
    w.log(LogLevel::Info) << "Created";
    capture.sync();
    std::string instance = w.logInstance();
    // Pads to four places: "7" gets three blanks, "12345" none. The size test keeps the unsigned
    // subtraction from wrapping.
    std::string padded = std::string(instance.size() < 4 ? 4 - instance.size() : 0, ' ') + instance;
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{padded + " | Zelkor Widget | Created"}));
}

}  // namespace
}  // namespace qrx
