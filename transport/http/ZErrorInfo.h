#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// The error record that travels through every layer. A value: copies share the
// cause, which is never changed once built, so records cross threads freely.
struct ZErrorInfo {
    int32_t status = 0;  // HTTP status of a service reply; 0 when the error came from elsewhere
    int32_t code = 0;    // 0 means no error code
    std::string message;
    std::shared_ptr<const ZErrorInfo> cause;

    ZErrorInfo() = default;
    ZErrorInfo(int32_t status, int32_t code, std::string message,
               std::shared_ptr<const ZErrorInfo> cause = nullptr)
        : status(status), code(code), message(std::move(message)), cause(std::move(cause)) {}
    // An error caused by another: status 0, and the cause a new record copied
    // from the previous error (whose own cause stays shared).
    ZErrorInfo(int32_t code, std::string message, const ZErrorInfo& previous)
        : code(code), message(std::move(message)), cause(std::make_shared<const ZErrorInfo>(previous)) {}

    // Status 0 or 2xx, and no code.
    bool isSuccessful() const { return (status == 0 || (status >= 200 && status <= 299)) && code == 0; }

    // The four fields alone, whatever record they are part of.
    const ZErrorInfo& errorInfo() const { return *this; }
};

optional<ZErrorInfo> makeOptionalErrorInfo(const ZErrorInfo& error);

// "[status:code] message", one line per level of the cause chain, outermost first.
std::string toString(const ZErrorInfo& error);

}  // namespace qrx
