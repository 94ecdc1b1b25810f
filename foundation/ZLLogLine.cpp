#include "foundation/ZLLogLine.h"

#include <spdlog/logger.h>

#include <iomanip>

#include "foundation/Logger.h"

namespace qrx {

bool ZLLogLine::isEnabled(LogLevel level) noexcept {
    if (level == LogLevel::Off) return false;
    const spdlog::logger* logger = details::activeLogger();
    return logger != nullptr && logger->should_log(static_cast<spdlog::level::level_enum>(static_cast<int>(level)));
}

void ZLLogLine::start(std::string_view component, std::string_view instance) {
    text_.emplace();
    text_->component.assign(component.data(), component.size());
    text_->instance.assign(instance.data(), instance.size());
}

ZLLogLine& ZLLogLine::setComponent(const char* component, uint32_t maxTextLength) {
    if (!enabled_) return *this;
    if (component != nullptr && component[0] != '\0') text_->component = component;
    if (maxTextLength != 0) maxTextLength_ = maxTextLength;
    return *this;
}

void ZLLogLine::flush() noexcept {
    spdlog::logger* logger = details::activeLogger();
    if (logger == nullptr) return;

    try {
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
        logger->log(static_cast<spdlog::level::level_enum>(static_cast<int>(level_)), "{}", line.str());
    } catch (...) {
        // Runs in a destructor: a line that cannot be built or written is dropped.
    }
}

}  // namespace qrx
