#pragma once

#include <utility>

#include "transport/http/ZErrorInfo.h"

namespace qrx {

// The result of every sync operation. Success is the flag alone: unlike
// ZOperationResult nothing is derived from status or code, because a service
// status travels in the error of a failure only.
template <typename V>
struct ZSOperationResult {
    bool success = false;
    ZErrorInfo error;
    V value{};

    static ZSOperationResult fromValue(V value) { return {true, ZErrorInfo(), std::move(value)}; }
    static ZSOperationResult fromError(const ZErrorInfo& error) { return {false, error, V{}}; }
};

template <>
struct ZSOperationResult<void> {
    bool success = false;
    ZErrorInfo error;

    static ZSOperationResult succeeded() { return {true, ZErrorInfo()}; }
    static ZSOperationResult fromError(const ZErrorInfo& error) { return {false, error}; }
};

}  // namespace qrx
