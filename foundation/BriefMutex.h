#pragma once

#include <mutex>

namespace qrx {

// A mutex for sections of a few hundred nanoseconds that several threads take
// at once (a table looked up and changed for every request in flight). A
// thread that finds it held retries for about as long as such a section lasts
// before it sleeps: falling asleep and being woken cost far more than the wait.
class BriefMutex {
public:
    BriefMutex() = default;
    BriefMutex(const BriefMutex&) = delete;
    BriefMutex& operator=(const BriefMutex&) = delete;

    void lock() {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (mutex_.try_lock()) return;
            relax();
        }
        mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    static constexpr int kAttempts = 100;

    // Tells the core that this is a wait, so that it spends less on it.
    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7)
        __asm__ __volatile__("yield");
#endif
    }

    std::mutex mutex_;
};

}  // namespace qrx
