/*
 * Logs the error of a timed machine whose executor is already gone at construction.
 */
#include "foundation/ZMStateMachineTimed.h"

#include "foundation/ZLLogLine.h"

namespace qrx::details {

void logNoTimer() {
    ZLLogLine(logmodule::kChat, "StateMachineTimed", LogLevel::Error) << "Executor is destroyed, cannot create timer.";
}

}  // namespace qrx::details
