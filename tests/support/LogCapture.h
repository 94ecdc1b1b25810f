#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AndroidLog.h"

namespace qrx::testing {

// Records what reaches the Android-log stand-in while it lives. The logger
// writes on its own thread, so readers wait for the lines they expect.
class LogCapture {
public:
    struct Entry {
        platform::LogPriority priority;
        std::string tag;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const;
    std::vector<std::string> texts() const;

    // Waits until an entry whose text contains the needle arrived; false on timeout.
    bool waitFor(const std::string& needle,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Writes a marker through the logger (at critical) and waits for it, so that
    // everything logged before it has arrived. The marker is removed from the record.
    void sync();
    bool contains(const std::string& needle) const;
    // The texts, in arrival order, that contain the needle.
    std::vector<std::string> linesContaining(const std::string& needle) const;
    void clear();

private:
    // Shared with the hook: a line still being delivered on the logger's
    // thread when the capture goes keeps the record alive.
    struct Record {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Entry> entries;
    };
    std::shared_ptr<Record> record_;
};

// Installs the logger "qrx" at a level for one test and drops it afterwards.
class ScopedLogger {
public:
    explicit ScopedLogger(int level);
    ~ScopedLogger();
};

}  // namespace qrx::testing
