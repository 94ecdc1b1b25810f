#pragma once

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "commands/CommandRetrier.h"
#include "foundation/optional.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZOperationResult.h"
#include "transport/http/errorCodes.h"

namespace qrx {

namespace details {
// The failure a transport result stands for: the transport's own error, no
// response ("Empty response"), or a reply outside 2xx (its error record, else
// its bare status). Empty for a 2xx reply.
optional<ZErrorInfo> checkCommandReply(const std::string& name, const CommandRetrier::Result& result);
// The JSON object of a 2xx reply, or the failure "Failed to parse JSON payload".
optional<ZErrorInfo> readReplyObject(const CommandRetrier::Result& result, nlohmann::json& object);
// A reply object that did not build the result: the error or conflict record
// it holds, or "Can't construct object from JSON payload: " and the reason.
ZErrorInfo constructionFailure(const std::string& name, const ZNHttpResponse& response, const nlohmann::json& object,
                               const std::exception& error);
void logParsed(const std::string& name);
// The code of a success record that came without its value.
inline constexpr int32_t kMissingValueCode = 1;
}  // namespace details

// Turns a command's transport result into a typed result. A reply that is a
// mutation conflict passes as status 202, code 0, the resource URL as message
// and no value, for the conflict recovery to recognise.
template <typename R>
ZOperationResult<std::shared_ptr<R>> parseCommandResult(const std::string& name, const CommandRetrier::Result& result) {
    using Typed = ZOperationResult<std::shared_ptr<R>>;
    if (optional<ZErrorInfo> failure = details::checkCommandReply(name, result)) return Typed(std::move(*failure));
    nlohmann::json object;
    if (optional<ZErrorInfo> failure = details::readReplyObject(result, object)) return Typed(std::move(*failure));
    try {
        auto value = std::make_shared<R>(object);
        details::logParsed(name);
        return Typed(std::move(value));
    } catch (const std::exception& error) {
        return Typed(details::constructionFailure(name, *result.value, object, error));
    }
}

// A typed result that passes the success rule holds its value: a record that
// passes without one (a conflict outside the recovery, an error record with
// code 0) reaches the caller as a failure with code 1 and its message.
template <typename R>
ZOperationResult<std::shared_ptr<R>> requireValue(ZOperationResult<std::shared_ptr<R>> result) {
    if (result.isSuccessful() && !result.value) {
        return ZOperationResult<std::shared_ptr<R>>(
            ZErrorInfo(result.status, details::kMissingValueCode, std::move(result.message)));
    }
    return result;
}

// A mutation conflict that requireValue turned into a failure: a repeated
// edit the service had already applied, which an edit counts as a success.
inline bool isAppliedRepeat(const ZErrorInfo& record) {
    return record.status == error_codes::kMutationConflictStatus && record.code == details::kMissingValueCode;
}

}  // namespace qrx
