/*
 * Sorts a command's transport result into failures and usable replies, in steps that
 * parseCommandResult runs in order. The reply check comes first, then the body is read as an
 * object, and only if building the typed result throws is that object searched for an error or
 * conflict record.
 */
#include "commands/parseCommandResult.h"

#include "commands/commandReplies.h"
#include "transport/http/errorCodes.h"

namespace qrx::details {
namespace {

// A reply outside 2xx never passes the success rule, whatever its body says. Only
// a reply that carried no status (the frame had none) can still give status 0 and
// code 0: it takes the transport's failure code.
ZErrorInfo failedReply(ZErrorInfo error) {
    if (error.isSuccessful()) error.code = error_codes::kTransportFailed;
    return error;
}

}  // namespace

optional<ZErrorInfo> checkCommandReply(const std::string& name, const CommandRetrier::Result& result) {
    if (!result.isSuccessful()) {
        vrtLog(LogLevel::Warning) << CommandTag{name} << "Request failed: " << toString(result);
        return result.errorInfo();
    }
    if (!result.value) {
        vrtLog(LogLevel::Warning) << CommandTag{name} << "Empty response. " << toString(result);
        return ZErrorInfo(0, error_codes::kEmptyResponse, error_codes::kEmptyResponseMessage);
    }
    const ZNHttpResponse& response = *result.value;
    // A 2xx body is not looked at here, so a 202 conflict passes this check and is recognised
    // later, in constructionFailure.
    if (isSuccessStatus(response.statusCode)) return {};
    const nlohmann::json body = parseJsonPayload(response.payload);
    if (body.is_object()) {
        if (optional<ZErrorInfo> error = getResponseError(response, body)) {
            vrtLog(LogLevel::Warning) << CommandTag{name} << "Error returned: " << toString(*error);
            return failedReply(std::move(*error));
        }
    }
    // Reached only when the body is no JSON object, since getResponseError gives an error for
    // every status outside 2xx: a 503 with an HTML page yields status 503, code 0 and the status
    // text.
    return failedReply(ZErrorInfo(response.statusCode, 0, response.status));
}

optional<ZErrorInfo> readReplyObject(const CommandRetrier::Result& result, nlohmann::json& object) {
    // Dereferences the value unchecked: call this only after checkCommandReply returned empty.
    object = parseJsonPayload(result.value->payload);
    if (object.is_object()) return {};
    return ZErrorInfo(0, 1, "Failed to parse JSON payload");
}

ZErrorInfo constructionFailure(const std::string& name, const ZNHttpResponse& response, const nlohmann::json& object,
                               const std::exception& error) {
    if (optional<ZErrorInfo> record = getResponseError(response, object)) {
        vrtLog(LogLevel::Warning) << CommandTag{name} << "Error returned: " << toString(*record);
        // Not passed through failedReply: a conflict must keep code 0 for its recovery to
        // recognise it.
        return *record;
    }
    std::string message = "Can't construct object from JSON payload: ";
    message += error.what();
    vrtLog(LogLevel::Warning) << CommandTag{name} << message;
    return ZErrorInfo(0, 1, std::move(message));
}

void logParsed(const std::string& name) {
    vrtLog(LogLevel::Info) << CommandTag{name} << "Command result parsed successfully";
}

}  // namespace qrx::details
