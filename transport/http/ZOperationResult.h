#pragma once

#include <utility>

#include "transport/http/ZErrorInfo.h"

namespace qrx {

// The outcome of an asynchronous operation: the error fields, then the value.
// A successful result has every error field zero or empty; the HTTP status of
// the reply that produced it lives in the value.
template <typename T>
struct ZOperationResult : ZErrorInfo {
    T value{};

    ZOperationResult() = default;
    explicit ZOperationResult(T value) : value(std::move(value)) {}
    explicit ZOperationResult(ZErrorInfo error, T value = T{})
        : ZErrorInfo(std::move(error)), value(std::move(value)) {}
};

template <>
struct ZOperationResult<void> : ZErrorInfo {
    ZOperationResult() = default;
    explicit ZOperationResult(ZErrorInfo error) : ZErrorInfo(std::move(error)) {}
};

template <typename T>
ZOperationResult<T> makeSuccessfulOperationResult(T value) {
    return ZOperationResult<T>(std::move(value));
}

// Passes a failure from one step of a chain to the next: the error fields of
// a result of any value type (the cause shared), and no value.
template <typename T, typename U>
ZOperationResult<T> makeFailedOperationResult(const ZOperationResult<U>& other) {
    return ZOperationResult<T>(other.errorInfo());
}

}  // namespace qrx
