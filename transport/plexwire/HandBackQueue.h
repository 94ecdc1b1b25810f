#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/BriefMutex.h"

namespace qrx::plexwire {

// Keeps the frames that go back to Java in the order they arrived, while their
// processing runs in parallel and ends in any order: a frame is handed back only
// once every frame that arrived before it has been processed. Frames completed
// natively hold no one up once they are known to need no hand-back.
class HandBackQueue {
public:
    using Bytes = std::shared_ptr<std::vector<char>>;
    // Called on one thread at a time, in arrival order. Should not throw: an
    // exception leaves the frames behind in line until the next frame ends.
    using HandBack = std::function<void(const Bytes&)>;

    explicit HandBackQueue(HandBack handBack) : handBack_(std::move(handBack)) {}
    HandBackQueue(const HandBackQueue&) = delete;
    HandBackQueue& operator=(const HandBackQueue&) = delete;

    // The next place in line; call in arrival order.
    uint64_t arrive();
    // Gives back the last place taken, for a frame that will never be processed.
    void withdraw(uint64_t place);
    // Ends the frame at that place, with the bytes to hand back or null when none
    // are needed. Hands back, on this thread, every frame now at the head of the
    // line; while another thread is doing so, that thread takes this one too.
    void done(uint64_t place, Bytes frame);

    // Places taken and not yet through the line.
    size_t size() const;

private:
    struct Slot {
        bool done = false;
        Bytes frame;
    };

    HandBack handBack_;
    mutable BriefMutex mutex_;
    std::deque<Slot> slots_;
    // The place of slots_.front().
    uint64_t first_ = 0;
    bool handingBack_ = false;
};

}  // namespace qrx::plexwire
