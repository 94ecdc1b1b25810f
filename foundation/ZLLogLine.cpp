#include "foundation/ZLLogLine.h"

#include <iomanip>

#include <spdlog/logger.h>

#include "foundation/Logger.h"

namespace qrx {

namespace {
bool levelEnabled(const spdlog::logger* logger, LogLevel level) {
    return logger != nullptr &&
           logger->should_log(static_cast<spdlog::level::level_enum>(static_cast<int>(level)));
}
}  // namespace

ZLLogLine::ZLLogLine(const char* moduleTag, size_t moduleTagLength, std::string_view component,
                     std::string_view instance, LogLevel level, uint32_t maxTextLength)
    : enabled_(level != LogLevel::Off && levelEnabled(details::activeLogger(), level)),
      level_(level),
      moduleTag_(moduleTag),
      moduleTagLength_(moduleTagLength),
      maxTextLength_(maxTextLength) {
    if (enabled_) {
        text_.emplace();
        text_->component.assign(component.data(), component.size());
        text_->instance.assign(instance.data(), instance.size());
    }
}

ZLLogLine& ZLLogLine::setComponent(const char* component, uint32_t maxTextLength) {
    if (!enabled_) return *this;
    if (component != nullptr && component[0] != '\0') text_->component = component;
    if (maxTextLength != 0) maxTextLength_ = maxTextLength;
    return *this;
}

ZLLogLine::~ZLLogLine() {
    if (!enabled_) return;
    spdlog::logger* logger = details::activeLogger();
    if (logger == nullptr) return;

    std::string text = text_->stream.str();
    std::ostringstream line;
    line << std::setw(4) << std::setfill(' ') << text_->instance << " | ";
    line.write(moduleTag_, static_cast<std::streamsize>(moduleTagLength_));
    line << ' ' << text_->component << " | ";
    if (text.size() > maxTextLength_) {
        line.write(text.data(), static_cast<std::streamsize>(maxTextLength_));
        line << "...";
    } else {
        line << text;
    }
    try {
        logger->log(static_cast<spdlog::level::level_enum>(static_cast<int>(level_)), "{}", line.str());
    } catch (...) {
        // A destructor must not throw; a failing log write is dropped.
    }
}

}  // namespace qrx
