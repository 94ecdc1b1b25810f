#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "messaging/data/IZMResult.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// Immutable once made, so it is shared between threads freely.
class ZMResult final : public IZMResult {
public:
    ZMResult(int32_t status, int32_t code, std::string message);

    bool isSuccessful() const override;
    int32_t getCode() const override { return code_; }
    int32_t getStatus() const override { return status_; }
    const std::string& getMessage() const override { return message_; }

private:
    const int32_t status_;
    const int32_t code_;
    const std::string message_;
};

// Status and code both the given code, no message.
std::shared_ptr<IZMResult> makeResult(int32_t code);
std::shared_ptr<IZMResult> makeResultCopy(const IZMResult& result);
// Status, code and message of the record; its cause is not carried over. A
// record that fails only by its code (a 2xx status beside a non-zero code, as
// an unrecovered mutation conflict gives) gets status 0, so that the result
// does not read as a success.
std::shared_ptr<IZMResult> makeErrorResult(const ZErrorInfo& error);

// The code, a blank, the status (nothing for 0), a blank, the message.
void printResult(std::ostream& stream, const IZMResult& result);
std::ostream& operator<<(std::ostream& stream, const IZMResult& result);

}  // namespace qrx
