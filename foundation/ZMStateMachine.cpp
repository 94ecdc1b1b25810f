/*
 * Writes the log lines of the state machine template and settles its id. A transition logs its
 * "from -> to" line before it checks the request, so a refused one shows two lines, the second
 * giving the reason.
 */
#include "foundation/ZMStateMachine.h"

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "foundation/identifiers.h"

namespace qrx::details {

namespace {
constexpr int32_t kMachineIdLength = 5;

// Takes the temporary from machineLine(); the returned reference is valid only until the end of
// the caller's statement.
ZLLogLine& withMachine(ZLLogLine&& line, const std::string& id, const std::string& name) {
    return line << "[" << id << "] " << name;
}

ZLLogLine machineLine() { return ZLLogLine(logmodule::kChat, kVrtLogComponent, LogLevel::Info); }
}  // namespace

void logStateTransition(const std::string& id, const std::string& name, int32_t from, int32_t to) {
    withMachine(machineLine(), id, name) << " state: " << stateName(from) << " -> " << stateName(to);
}

void logSameState(const std::string& id, const std::string& name) {
    withMachine(machineLine(), id, name) << ": ignoring the same state";
}

void logIncorrectState(const std::string& id, const std::string& name, int32_t state) {
    withMachine(machineLine(), id, name) << ": ignoring incorrect state " << state;
}

std::string makeMachineId(const std::string& id) { return id.empty() ? generateRandomString(kMachineIdLength) : id; }

}  // namespace qrx::details
