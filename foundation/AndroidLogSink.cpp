/*
 * Forwards spdlog messages to the Android log, mapping each level to a priority and copying the
 * text into a reused buffer.
 */
#include "foundation/AndroidLogSink.h"

#include "platform/AndroidLog.h"

namespace qrx {

namespace {
platform::LogPriority priorityOf(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return platform::LogPriority::Verbose;
        case spdlog::level::debug: return platform::LogPriority::Debug;
        case spdlog::level::info: return platform::LogPriority::Info;
        case spdlog::level::warn: return platform::LogPriority::Warn;
        case spdlog::level::err: return platform::LogPriority::Error;
        // Takes critical, the level above err.
        default: return platform::LogPriority::Fatal;
    }
}
}  // namespace

AndroidLogSink::AndroidLogSink(std::string tag) : tag_(std::move(tag)) {}

// base_sink calls this with its mutex held, so threads logging at once can share the one buffer_.
void AndroidLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    // The Android log wants a terminated string; the payload is a view.
    buffer_.assign(msg.payload.data(), msg.payload.size());
    platform::androidLogWrite(priorityOf(msg.level), tag_.c_str(), buffer_.c_str());
}

}  // namespace qrx
