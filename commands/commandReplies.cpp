#include "commands/commandReplies.h"

#include <exception>

#include "commands/jsonValues.h"
#include "foundation/jsonInput.h"
#include "transport/http/errorCodes.h"

namespace qrx {
namespace {

ZLLogLine warning() { return vrtLog(LogLevel::Warning); }

}  // namespace

bool isSuccessStatus(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

std::ostream& operator<<(std::ostream& out, const CommandTag& tag) { return out << '[' << tag.name << "] "; }

nlohmann::json parseJsonPayload(const std::shared_ptr<IZNPayload>& payload) {
    std::string text;
    if (payload && payload->size() > 0) text.assign(payload->data(), payload->size());
    if (text.empty()) {
        warning() << "Empty payload";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    try {
        return parseJsonInput(text);
    } catch (const nlohmann::json::exception& error) {
        warning() << "Failed to parse JSON payload: " << error.what();
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

optional<ZErrorInfo> parseErrorInfo(const nlohmann::json& object) {
    try {
        const int32_t code = jsonInteger<int32_t>(object.at("code"));
        std::string message = object.at("message").get<std::string>();
        int32_t status = code;
        // Only an HTTP failure status is taken: a 2xx one would let the record pass
        // the success rule or pose as a mutation conflict, and one beyond the int
        // range is not taken, as a negative one is not.
        const optional<int32_t> named = getOptionalJsonInt(object, "status");
        if (named && *named >= 100 && *named <= 599 && !isSuccessStatus(*named)) status = *named;
        return ZErrorInfo(status, code, std::move(message));
    } catch (const std::exception& error) {
        warning() << "Could not parse error info: " << error.what();
        return {};
    }
}

optional<std::string> parseMutationConflict(const nlohmann::json& object) {
    try {
        return object.at("resource_url").get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        warning() << "Could not parse Mutation ID collision payload: " << error.what();
        return {};
    }
}

optional<ZErrorInfo> getResponseError(const ZNHttpResponse& response, const nlohmann::json& object) {
    if (response.statusCode == error_codes::kMutationConflictStatus) {
        if (optional<std::string> url = parseMutationConflict(object)) {
            warning() << "Mutation ID conflict! Resource URL returned: " << *url;
            return ZErrorInfo(error_codes::kMutationConflictStatus, 0, std::move(*url));
        }
    }
    if (optional<ZErrorInfo> error = parseErrorInfo(object)) {
        // Only for a failed reply: on a 2xx one the status would turn a code-0
        // record into something that passes the success rule or looks like a conflict.
        if (error->status == 0 && !isSuccessStatus(response.statusCode)) error->status = response.statusCode;
        return error;
    }
    if (isSuccessStatus(response.statusCode)) return {};
    return ZErrorInfo(response.statusCode, 0, response.status);
}

}  // namespace qrx
