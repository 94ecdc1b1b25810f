#pragma once

#include <cstddef>
#include <cstdint>

namespace qrx::testing {

// The simulation's one source of chance: splitmix64, so that a seed draws the
// same numbers on every compiler and library (the standard distributions do not).
class SimRandom {
public:
    explicit SimRandom(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // In [0, n); 0 when n is 0.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    int64_t between(int64_t low, int64_t high) { return low + static_cast<int64_t>(below(static_cast<std::size_t>(high - low + 1))); }
    // True `percent` times in a hundred.
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

}  // namespace qrx::testing
