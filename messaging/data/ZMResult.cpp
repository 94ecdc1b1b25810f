/*
 * Makes the immutable results that callbacks receive, from a bare code, another result or an error
 * record, and prints them for logs.
 */
#include "messaging/data/ZMResult.h"

#include <utility>

#include "commands/commandReplies.h"

namespace qrx {

ZMResult::ZMResult(int32_t status, int32_t code, std::string message)
    : status_(status), code_(code), message_(std::move(message)) {}

// The status alone decides; the code is not looked at, which is why makeErrorResult may have to
// change the status.
bool ZMResult::isSuccessful() const { return isSuccessStatus(status_); }

std::shared_ptr<IZMResult> makeResult(int32_t code) { return std::make_shared<ZMResult>(code, code, std::string()); }

std::shared_ptr<IZMResult> makeResultCopy(const IZMResult& result) {
    return std::make_shared<ZMResult>(result.getStatus(), result.getCode(), result.getMessage());
}

std::shared_ptr<IZMResult> makeErrorResult(const ZErrorInfo& error) {
    // Status 200 with code 50 becomes status 0; 404 with code 50 keeps 404.
    const int32_t status = error.code != 0 && isSuccessStatus(error.status) ? 0 : error.status;
    return std::make_shared<ZMResult>(status, error.code, error.message);
}

void printResult(std::ostream& stream, const IZMResult& result) {
    stream << result.getCode() << ' ';
    // Both blanks are written even without a status, so code 5 and message "x" print as "5", two
    // blanks, "x".
    if (result.getStatus() != 0) stream << result.getStatus();
    stream << ' ' << result.getMessage();
}

std::ostream& operator<<(std::ostream& stream, const IZMResult& result) {
    printResult(stream, result);
    return stream;
}

}  // namespace qrx
