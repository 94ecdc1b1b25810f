/*
 * Collects the text of a failed check in a stream; when the message object is destroyed, the
 * finished text goes to the Android log and the process aborts.
 */
#include "jni_loom/FatalMessage.h"

#include <cstdio>
#include <cstdlib>

#include "platform/AndroidLog.h"

namespace jni_loom {

FatalMessage::FatalMessage(const char* file, int line, const std::string& condition) {
    stream_ << "\n\n#\n# Fatal error in " << file << ", line " << line << "\n# Check failed: " << condition << "\n# ";
}

FatalMessage::~FatalMessage() {
    std::fflush(stdout);
    std::fflush(stderr);
    stream_ << "\n#\n";
    qrx::platform::androidLogWrite(qrx::platform::LogPriority::Error, kLogTag, stream_.str().c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace jni_loom
