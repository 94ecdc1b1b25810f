/*
 * Carries an enabled statement from start(), which constructs a Line in the raw storage, to
 * finish(), which writes it through the active logger and destroys it. The storage destroys
 * nothing by itself, so each start() needs exactly one finish().
 */
#include "foundation/ZLLogLine.h"

#include <spdlog/logger.h>

#include <iomanip>

#include "foundation/Logger.h"
#include "foundation/ZLLoggable.h"

namespace qrx {

void ZLLogLine::start(const char* moduleTag, size_t moduleTagLength, std::string_view component,
                      std::string_view instance, LogLevel level, uint32_t maxTextLength) {
    // The tag is kept as a pointer and must outlive the statement; component and instance are
    // copied.
    new (&storage_) Line{level,
                         moduleTag,
                         moduleTagLength,
                         maxTextLength,
                         std::string(component.data(), component.size()),
                         std::string(instance.data(), instance.size()),
                         {}};
}

void ZLLogLine::start(const ZLLoggable& source, LogLevel level) {
    const std::string_view moduleTag = source.logModuleTag();
    start(moduleTag.data(), moduleTag.size(), source.logComponent(), source.logInstance(), level, kLogLineMaxLength);
}

void ZLLogLine::finish() noexcept {
    flush();
    line().~Line();
}

ZLLogLine& ZLLogLine::setComponent(const char* component, uint32_t maxTextLength) {
    // A disabled statement has no Line to touch.
    if (!enabled_) return *this;
    if (component != nullptr && component[0] != '\0') line().component = component;
    if (maxTextLength != 0) line().maxTextLength = maxTextLength;
    return *this;
}

void ZLLogLine::flush() noexcept {
    // The logger may have been dropped since the statement began; its text is then discarded.
    spdlog::logger* logger = details::activeLogger();
    if (logger == nullptr) return;

    try {
        Line& text = line();
        const std::string collected = text.stream.str();
        std::ostringstream out;
        // The width covers the instance only: "7" becomes "   7", while "12345" stays whole.
        out << std::setw(4) << std::setfill(' ') << text.instance << " | ";
        out.write(text.moduleTag, static_cast<std::streamsize>(text.moduleTagLength));
        out << ' ' << text.component << " | ";
        // The limit counts bytes of collected text, without the prefix: at 2048, 2049 bytes become
        // 2048 plus "...".
        if (collected.size() > text.maxTextLength) {
            out.write(collected.data(), static_cast<std::streamsize>(text.maxTextLength));
            out << "...";
        } else {
            out << collected;
        }
        // Passed as an argument, so braces in the text are not parsed as a format.
        logger->log(static_cast<spdlog::level::level_enum>(static_cast<int>(text.level)), "{}", out.str());
    } catch (...) {
        // Runs in a destructor: a line that cannot be built or written is dropped.
    }
}

}  // namespace qrx
