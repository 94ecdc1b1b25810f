#pragma once

// Bytes in use through operator new, counted only while a measurement runs,
// and the peak. Replaces the global operator new and delete: include it in
// one file of a benchmark program only.
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace qrx::bench {

inline std::atomic<bool> gCounting{false};
inline std::atomic<long long> gInUse{0};
inline std::atomic<long long> gPeak{0};

inline void* counted(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    if (gCounting.load(std::memory_order_relaxed)) {
        const long long now = gInUse += static_cast<long long>(malloc_usable_size(block));
        long long peak = gPeak.load();
        while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return block;
}

inline void uncounted(void* block) noexcept {
    if (block && gCounting.load(std::memory_order_relaxed)) {
        gInUse -= static_cast<long long>(malloc_usable_size(block));
    }
    std::free(block);
}

// Counts from zero while it lives: what is allocated and not freed in the
// window, and the peak of that.
class CountingWindow {
public:
    CountingWindow() {
        gInUse = 0;
        gPeak = 0;
        gCounting = true;
    }
    ~CountingWindow() { gCounting = false; }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;

    long long inUse() const { return gInUse.load(); }
    long long peak() const { return gPeak.load(); }
};

}  // namespace qrx::bench

void* operator new(std::size_t size) { return qrx::bench::counted(size); }
void* operator new[](std::size_t size) { return qrx::bench::counted(size); }
void operator delete(void* block) noexcept { qrx::bench::uncounted(block); }
void operator delete[](void* block) noexcept { qrx::bench::uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { qrx::bench::uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { qrx::bench::uncounted(block); }
