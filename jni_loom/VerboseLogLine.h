#pragma once

#include <sstream>

#include "jni_loom/LogText.h"
#include "platform/AndroidLog.h"

namespace jni_loom {

// One jni_loom debug or warning line, written under "jni_loom" when it ends, and only
// while the debug switch (setDebugLogging) is on.
class VerboseLogLine {
public:
    explicit VerboseLogLine(qrx::platform::LogPriority priority);
    ~VerboseLogLine();

    VerboseLogLine(const VerboseLogLine&) = delete;
    VerboseLogLine& operator=(const VerboseLogLine&) = delete;

    template <typename T>
    VerboseLogLine& operator<<(const T& value) {
        if (enabled_) details::appendLogValue(stream_, value);
        return *this;
    }

private:
    qrx::platform::LogPriority priority_;
    // Read once, so a line is either written whole or not formatted at all.
    bool enabled_;
    std::ostringstream stream_;
};

}  // namespace jni_loom
