#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "foundation/LogLevel.h"

namespace qrx {

inline constexpr uint32_t kLogLineMaxLength = 2048;

// One log statement: made on the stack, filled with <<, written as one line
// when it ends. A statement below the logger's level (or made while no logger
// "qrx" exists) is disabled and never formats anything.
class ZLLogLine {
public:
    ZLLogLine(const char* moduleTag, size_t moduleTagLength, std::string_view component, std::string_view instance,
              LogLevel level, uint32_t maxTextLength = kLogLineMaxLength)
        : enabled_(isEnabled(level)),
          level_(level),
          moduleTag_(moduleTag),
          moduleTagLength_(moduleTagLength),
          maxTextLength_(maxTextLength) {
        if (enabled_) start(component, instance);
    }
    // For a module tag given as a literal (one of the tags of logmodule).
    ZLLogLine(std::string_view moduleTag, std::string_view component, LogLevel level, std::string_view instance = {},
              uint32_t maxTextLength = kLogLineMaxLength)
        : ZLLogLine(moduleTag.data(), moduleTag.size(), component, instance, level, maxTextLength) {}
    ~ZLLogLine() {
        if (enabled_) flush();
    }

    ZLLogLine(const ZLLogLine&) = delete;
    ZLLogLine& operator=(const ZLLogLine&) = delete;

    bool enabled() const { return enabled_; }

    // Replaces the component when the text is non-empty, and the maximum text
    // length when the maximum is non-zero.
    ZLLogLine& setComponent(const char* component, uint32_t maxTextLength = 0);

    template <typename T>
    ZLLogLine& operator<<(const T& value) {
        if (enabled_) text_->stream << value;
        return *this;
    }

private:
    // True when the logger "qrx" exists and writes at this level.
    static bool isEnabled(LogLevel level) noexcept;
    void start(std::string_view component, std::string_view instance);
    void flush() noexcept;

    struct Text {
        std::string component;
        std::string instance;
        std::ostringstream stream;
    };

    bool enabled_;
    LogLevel level_;
    const char* moduleTag_;
    size_t moduleTagLength_;
    uint32_t maxTextLength_;
    // Built only for an enabled statement, so a disabled one costs no allocation.
    std::optional<Text> text_;
};

}  // namespace qrx
