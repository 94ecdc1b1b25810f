#pragma once

#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace qrx {

// Writes each message's text unchanged (no pattern) to the Android log under
// one tag, at the priority of the message's level.
class AndroidLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit AndroidLogSink(std::string tag);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::string tag_;
    std::string buffer_;
};

}  // namespace qrx
