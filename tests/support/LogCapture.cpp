/*
 * Collects log lines through a process-wide hook into a record shared with that hook. The logger's
 * thread appends and signals under the record's mutex, while readers on the test's side copy,
 * search or wait under the same mutex. Since lines arrive late, a test calls waitFor or sync
 * before it looks at the record.
 */
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <atomic>

#include "foundation/Logger.h"
#include "foundation/ZLLogLine.h"

namespace qrx::testing {

LogCapture::LogCapture() : record_(std::make_shared<Record>()) {
    platform::setAndroidLogHook([record = record_](platform::LogPriority priority, const char* tag, const char* text) {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->entries.push_back({priority, tag, text});
        record->changed.notify_all();
    });
}

LogCapture::~LogCapture() {
    // Clears the hook without restoring an earlier one, so captures must not overlap.
    platform::setAndroidLogHook(nullptr);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->entries;
}

std::vector<std::string> LogCapture::texts() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    std::vector<std::string> out;
    for (const auto& e : record_->entries) out.push_back(e.text);
    return out;
}

bool LogCapture::waitFor(const std::string& needle, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(record_->mutex);
    // The predicate is checked before waiting, so a line that has already arrived returns true at
    // once.
    return record_->changed.wait_for(lock, timeout, [&] {
        return std::any_of(record_->entries.begin(), record_->entries.end(),
                           [&](const Entry& e) { return e.text.find(needle) != std::string::npos; });
    });
}

void LogCapture::sync() {
    static std::atomic<int> counter{0};
    // The counter gives each call its own marker, such as "@@sync-0" and then "@@sync-1", so a
    // marker left from an earlier call can't end this wait.
    const std::string marker = "@@sync-" + std::to_string(counter.fetch_add(1));
    ZLLogLine("Test", "Sync", LogLevel::Critical) << marker;
    if (!waitFor(marker)) return;
    // waitFor has released the mutex by now, so it is taken again. Other lines keep their order,
    // including those that arrived after the marker.
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->entries.erase(std::remove_if(record_->entries.begin(), record_->entries.end(),
                                  [&](const Entry& e) { return e.text.find(marker) != std::string::npos; }),
                   record_->entries.end());
}

bool LogCapture::contains(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return std::any_of(record_->entries.begin(), record_->entries.end(),
                       [&](const Entry& e) { return e.text.find(needle) != std::string::npos; });
}

std::vector<std::string> LogCapture::linesContaining(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    std::vector<std::string> out;
    for (const auto& e : record_->entries) {
        if (e.text.find(needle) != std::string::npos) out.push_back(e.text);
    }
    return out;
}

// Removes only what has arrived; a line still on the logger's thread shows up afterwards unless
// sync was called first.
void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->entries.clear();
}

// The number is cast unchecked, so it has to be the value of a LogLevel.
ScopedLogger::ScopedLogger(int level) {
    installLogger();
    setLogLevel(static_cast<LogLevel>(level));
}

ScopedLogger::~ScopedLogger() {
    dropLoggers();
}

}  // namespace qrx::testing
