/*
 * Holds the non-template helpers of the data wrappers: open options, JSON turned into text, and
 * exceptions turned into error records and log lines.
 */
#include "messaging/data/dataWrapper.h"

#include <stdexcept>

#include "commands/commandReplies.h"
#include "foundation/expected.h"

namespace qrx::data {

ZSOpenOptions openExisting(const std::string& uniqueName) {
    ZSOpenOptions options;
    options.setUniqueName(uniqueName).setMode(IZSOpenOptions::Open);
    return options;
}

std::string compactText(const nlohmann::json& value) {
    // Invalid UTF-8 is replaced rather than thrown: the text comes from the service.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A plain dump of null would give the text "null"; tellChangedPaths relies on the empty text to
// skip such a change.
std::string textOrEmpty(const nlohmann::json& value) { return value.is_null() ? std::string() : compactText(value); }

ZErrorInfo exceptionError(const std::exception_ptr& error) {
    // Stays in place for an empty pointer, which must not be rethrown.
    std::string text = kEmptyExceptionPtrMessage;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        text = exception.what();
    } catch (...) {
        // Catches thrown values not derived from std::exception, so that none escapes to the
        // caller.
        text = "unknown exception";
    }
    return ZErrorInfo(0, 1, std::move(text));
}

void logFailedRead(const std::string& what, const std::exception_ptr& error) {
    vrtLog(LogLevel::Warning) << what << ": " << exceptionError(error).message;
}

void logRefusedOpen(LogLevel level, const std::string& text) { vrtLog(level) << text; }

std::ostream& operator<<(std::ostream& out, const RequestTag& tag) { return out << '[' << tag.id << "] "; }

}  // namespace qrx::data
