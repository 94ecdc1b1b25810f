#include "tests/support/LogCapture.h"

#include <algorithm>
#include <atomic>

#include "foundation/Logger.h"
#include "foundation/ZLLogLine.h"

namespace qrx::testing {

LogCapture::LogCapture() {
    platform::setAndroidLogHook([this](platform::LogPriority priority, const char* tag, const char* text) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({priority, tag, text});
        changed_.notify_all();
    });
}

LogCapture::~LogCapture() {
    platform::setAndroidLogHook(nullptr);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> LogCapture::texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.text);
    return out;
}

bool LogCapture::waitFor(const std::string& needle, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.text.find(needle) != std::string::npos; });
    });
}

void LogCapture::sync() {
    static std::atomic<int> counter{0};
    const std::string marker = "@@sync-" + std::to_string(counter.fetch_add(1));
    ZLLogLine("Test", "Sync", LogLevel::Critical) << marker;
    if (!waitFor(marker)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.text.find(marker) != std::string::npos; }),
                   entries_.end());
}

bool LogCapture::contains(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.text.find(needle) != std::string::npos; });
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

ScopedLogger::ScopedLogger(int level) {
    installLogger();
    setLogLevel(static_cast<LogLevel>(level));
}

ScopedLogger::~ScopedLogger() {
    dropLoggers();
}

}  // namespace qrx::testing
