#include "foundation/Logger.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/spdlog.h>

#include "foundation/AndroidLogSink.h"

namespace qrx {

namespace {

std::atomic<spdlog::logger*> gActive{nullptr};

// Orders level changes against installing and dropping the logger, so that the
// statements' threshold always matches the registered logger's level.
std::mutex gLevelMutex;

// Loggers that were published to statements. They are kept until the process
// ends, so a statement that read the pointer just before a drop never touches
// a freed logger; a process loads the library once, so this holds one entry.
std::mutex gPublishedMutex;
std::vector<std::shared_ptr<spdlog::logger>>& published() {
    static auto* loggers = new std::vector<std::shared_ptr<spdlog::logger>>();
    return *loggers;
}

spdlog::level::level_enum toSpdlog(LogLevel level) {
    return static_cast<spdlog::level::level_enum>(static_cast<int>(level));
}

}  // namespace

void installLogger() {
    if (!spdlog::thread_pool()) {
        spdlog::init_thread_pool(kLogQueueSize, 1);
    }
    auto sink = std::make_shared<AndroidLogSink>(kAndroidLogTag);
    auto logger = std::make_shared<spdlog::async_logger>(
        kLoggerName, std::move(sink), spdlog::thread_pool(), spdlog::async_overflow_policy::block);
    spdlog::register_logger(logger);
    {
        std::lock_guard<std::mutex> lock(gPublishedMutex);
        published().push_back(logger);
    }
    std::lock_guard<std::mutex> lock(gLevelMutex);
    spdlog::set_level(toSpdlog(LogLevel::Off));
    gActive.store(logger.get(), std::memory_order_release);
    details::logThreshold.store(static_cast<int32_t>(LogLevel::Off), std::memory_order_release);
}

void dropLoggers() {
    {
        std::lock_guard<std::mutex> lock(gLevelMutex);
        details::logThreshold.store(details::kNoLogger, std::memory_order_release);
        gActive.store(nullptr, std::memory_order_release);
    }
    spdlog::drop_all();
}

void setLogLevel(LogLevel level) {
    std::lock_guard<std::mutex> lock(gLevelMutex);
    spdlog::set_level(toSpdlog(level));
    if (gActive.load(std::memory_order_relaxed) != nullptr) {
        details::logThreshold.store(static_cast<int32_t>(level), std::memory_order_release);
    }
}

std::optional<LogLevel> logLevelForJavaIndex(int index) {
    static constexpr std::array<LogLevel, 9> kTable = {
        LogLevel::Debug, LogLevel::Debug, LogLevel::Trace,   LogLevel::Debug, LogLevel::Info,
        LogLevel::Warning, LogLevel::Error, LogLevel::Critical, LogLevel::Off,
    };
    if (index < 0 || index >= static_cast<int>(kTable.size())) return std::nullopt;
    return kTable[static_cast<size_t>(index)];
}

namespace details {
std::atomic<int32_t> logThreshold{kNoLogger};

spdlog::logger* activeLogger() noexcept {
    return gActive.load(std::memory_order_acquire);
}
}  // namespace details

}  // namespace qrx
