// Feeds arbitrary replies (fuzz/support/replyInput.h) to
// ZSCoreDataService::parseServerError. The decoder never throws, keeps the
// status, takes a readable error record from the body and otherwise gives the
// status's message.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support/checkedInteger.h"
#include "fuzz/support/outsideJson.h"
#include "fuzz/support/properties.h"
#include "fuzz/support/replyInput.h"
#include "sync/core/ZSCoreDataService.h"
#include "transport/http/errorCodes.h"

namespace {

using nlohmann::json;
using qrx::ZErrorInfo;
using qrx::fuzz::readReplyInput;
using qrx::fuzz::ReplyInput;
using qrx::fuzz::require;

// What a body holds, read as every outside JSON is: a record ("code" a number,
// "message" a text), with the code as the checked conversion gives it
// (nothing beyond 32 bits).
struct BodyRecord {
    std::optional<int32_t> code;
    std::string message;
};

std::optional<BodyRecord> bodyRecord(const std::string& body) {
    const std::optional<json> parsed = qrx::fuzz::parseOutsideJson(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& value = *parsed;
    const auto code = value.find("code");
    const auto message = value.find("message");
    if (code == value.end() || message == value.end() || !message->is_string()) return std::nullopt;
    if (!code->is_number() && !code->is_boolean()) return std::nullopt;
    return BodyRecord{qrx::fuzz::checkedInteger<int32_t>(*code), message->get<std::string>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ReplyInput input = readReplyInput(std::string_view(reinterpret_cast<const char*>(data), size));
    const ZErrorInfo error = qrx::ZSCoreDataService::parseServerError(qrx::fuzz::makeResponse(input));
    require(error.status == input.status, "the error keeps the reply's status");
    require(!error.cause, "a service error has no cause");
    // Only a reply outside 2xx is a failure by its status; a 2xx one keeps its
    // body's record as it stands.
    const bool is2xx = input.status >= 200 && input.status <= 299;
    require(is2xx || !error.isSuccessful(), "a service error outside 2xx never passes as a success");
    const std::optional<BodyRecord> record = input.body ? bodyRecord(*input.body) : std::nullopt;
    if (record && !record->code) {
        require(
            error.message != record->message || record->message == qrx::ZSCoreDataService::statusMessage(input.status),
            "a record whose code is beyond 32 bits is not taken");
    } else {
        // Code 0 of a failing reply becomes its status, or the transport's code without one.
        const int32_t code = record ? *record->code : 0;
        const int32_t failing = input.status != 0 ? input.status : qrx::error_codes::kTransportFailed;
        require(error.code == (code == 0 && !is2xx ? failing : code), "the code is the body's, else the status's");
        require(error.message == (record ? record->message : qrx::ZSCoreDataService::statusMessage(input.status)),
                "the message is the body's, else the status's");
    }
    return 0;
}
