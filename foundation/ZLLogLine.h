#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "foundation/LogLevel.h"
#include "foundation/Logger.h"

namespace qrx {

class ZLLoggable;

inline constexpr uint32_t kLogLineMaxLength = 2048;

// One log statement: made on the stack, filled with <<, written as one line
// when it ends. A statement below the logger's level (or made while no logger
// "qrx" exists) is disabled and never formats anything.
class ZLLogLine {
public:
    ZLLogLine(const char* moduleTag, size_t moduleTagLength, std::string_view component, std::string_view instance,
              LogLevel level, uint32_t maxTextLength = kLogLineMaxLength)
        : enabled_(details::logEnabled(level)) {
        if (enabled_) start(moduleTag, moduleTagLength, component, instance, level, maxTextLength);
    }
    // For a module tag given as a literal (one of the tags of logmodule).
    ZLLogLine(std::string_view moduleTag, std::string_view component, LogLevel level, std::string_view instance = {},
              uint32_t maxTextLength = kLogLineMaxLength)
        : ZLLogLine(moduleTag.data(), moduleTag.size(), component, instance, level, maxTextLength) {}
    ~ZLLogLine() {
        if (enabled_) finish();
    }

    ZLLogLine(const ZLLogLine&) = delete;
    ZLLogLine& operator=(const ZLLogLine&) = delete;

    bool enabled() const { return enabled_; }

    // Replaces the component when the text is non-empty, and the maximum text
    // length when the maximum is non-zero.
    ZLLogLine& setComponent(const char* component, uint32_t maxTextLength = 0);

    template <typename T>
    ZLLogLine& operator<<(const T& value) {
        if (enabled_) line().stream << value;
        return *this;
    }

private:
    friend class ZLLoggable;

    // A loggable object's statement: its names are read only when enabled.
    ZLLogLine(const ZLLoggable& source, LogLevel level) : enabled_(details::logEnabled(level)) {
        if (enabled_) start(source, level);
    }

    struct Line {
        LogLevel level;
        const char* moduleTag;
        size_t moduleTagLength;
        uint32_t maxTextLength;
        std::string component;
        std::string instance;
        std::ostringstream stream;
    };

    void start(const char* moduleTag, size_t moduleTagLength, std::string_view component, std::string_view instance,
               LogLevel level, uint32_t maxTextLength);
    void start(const ZLLoggable& source, LogLevel level);
    // Flushes and destroys the line.
    void finish() noexcept;
    void flush() noexcept;
    Line& line() { return *std::launder(reinterpret_cast<Line*>(&storage_)); }

    bool enabled_;
    // The line lives here only while the statement is enabled: a disabled
    // statement reads the level threshold and touches nothing else, not even
    // its own members, so that it costs what a branch on the level costs.
    alignas(Line) unsigned char storage_[sizeof(Line)];
};

}  // namespace qrx
