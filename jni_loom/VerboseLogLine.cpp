/*
 * Samples the debug switch when a line starts and, if it was on, logs the collected text at
 * destruction.
 */
#include "jni_loom/VerboseLogLine.h"

#include "jni_loom/jni_loom.h"

namespace jni_loom {

VerboseLogLine::VerboseLogLine(qrx::platform::LogPriority priority) : priority_(priority), enabled_(debugLogging()) {}

VerboseLogLine::~VerboseLogLine() {
    if (enabled_) qrx::platform::androidLogWrite(priority_, kLogTag, stream_.str().c_str());
}

}  // namespace jni_loom
