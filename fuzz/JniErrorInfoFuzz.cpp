// Feeds arbitrary texts, as Java's error JSON parsed as the transport parses
// it, to JniErrorInfo::fromJson: it either reads the record exactly as the error JSON describes it or raises the
// JSON library's error, and nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support/checkedInteger.h"
#include "fuzz/support/outsideJson.h"
#include "fuzz/support/properties.h"
#include "transport/plexwire/JniErrorInfo.h"

namespace {

using nlohmann::json;
using qrx::fuzz::checkedInteger;
using qrx::fuzz::require;
using qrx::plexwire::JniErrorInfo;
namespace reasons = qrx::plexwire::error_reasons;

const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

int32_t reasonFromName(const std::string& name) {
    if (name == "Cancelled") return reasons::kCancelled;
    if (name == "Timeout") return reasons::kTimeout;
    if (name == "Unauthorized") return reasons::kUnauthorized;
    if (name == "TokenExpired") return reasons::kTokenExpired;
    return reasons::kUnspecified;
}

// The reason the error JSON describes, or nothing for a member of the wrong type.
std::optional<int32_t> expectedReason(const json* reason) {
    if (!reason) return reasons::kUnspecified;
    if (reason->is_string()) return reasonFromName(reason->get<std::string>());
    if (!reason->is_number_integer()) return std::nullopt;
    const std::optional<int64_t> number = checkedInteger<int64_t>(*reason);
    return number && *number >= 0 && *number <= reasons::kLast ? static_cast<int32_t>(*number) : reasons::kUnspecified;
}

bool numeric(const json* value) { return value->is_number() || value->is_boolean(); }

// "status" and "code": 0 when absent, else the checked conversion of the number.
void checkInteger(const json* value, int32_t read, const char* property) {
    if (!value) {
        require(read == 0, property);
        return;
    }
    const std::optional<int32_t> expected = checkedInteger<int32_t>(*value);
    require(expected.has_value(), "an error JSON with an integer beyond 32 bits is refused");
    require(read == *expected, property);
}

// Whether a reader of the error JSON must accept the value.
bool wellFormed(const json& value) {
    if (!value.is_object()) return false;
    if (!expectedReason(member(value, "reason"))) return false;
    for (const char* key : {"status", "code"}) {
        const json* number = member(value, key);
        if (number && (!numeric(number) || !checkedInteger<int32_t>(*number))) return false;
    }
    const json* message = member(value, "message");
    return !message || message->is_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<json> parsed = qrx::fuzz::parseOutsideJson(text);
    if (!parsed) return 0;
    const json& value = *parsed;
    JniErrorInfo error;
    try {
        error = JniErrorInfo::fromJson(value);
    } catch (const json::exception&) {
        require(!wellFormed(value), "a well-formed error JSON is read");
        return 0;
    }
    require(value.is_object(), "only an object is read as an error");
    const std::optional<int32_t> reason = expectedReason(member(value, "reason"));
    require(reason.has_value(), "a reason of the wrong type is refused");
    require(error.reason == *reason, "the reason is the named or numbered one, else 0");
    const json* status = member(value, "status");
    const json* code = member(value, "code");
    require(!status || numeric(status), "a status of the wrong type is refused");
    require(!code || numeric(code), "a code of the wrong type is refused");
    checkInteger(status, error.status, "the status is the JSON's");
    checkInteger(code, error.code, "the code is the JSON's");
    const json* message = member(value, "message");
    require(!message || message->is_string(), "a message of the wrong type is refused");
    require(error.message == (message ? message->get<std::string>() : std::string()), "the message is the JSON's");
    return 0;
}
