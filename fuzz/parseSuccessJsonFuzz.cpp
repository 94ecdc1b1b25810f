// Feeds arbitrary texts, as Java's success JSON parsed as the transport parses
// it, to parseSuccessJson: it
// either reads the reply the JSON describes, every header included, or raises
// the JSON library's error, and nothing else escapes.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support/checkedInteger.h"
#include "fuzz/support/outsideJson.h"
#include "fuzz/support/properties.h"
#include "transport/http/ZNHttpHeaders.h"
#include "transport/plexwire/parseSuccessJson.h"

namespace {

using nlohmann::json;
using qrx::ZNHttpHeaders;
using qrx::fuzz::checkedInteger;
using qrx::fuzz::require;

// Accepts any JSON value: one that is not an object has no members, so callers need no type check
// first.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The headers an object of header names describes, or nothing when a value is
// neither a string nor an array of strings.
std::optional<ZNHttpHeaders> describedHeaders(const json& headers) {
    // An array contributes one entry per element under the same name, in array order, and an empty
    // array contributes none without being refused.
    ZNHttpHeaders described;
    for (const auto& [name, value] : headers.items()) {
        if (value.is_string()) {
            described.emplace(name, value.get<std::string>());
            continue;
        }
        // Null, numbers, booleans and nested objects all end here, and one such value voids the
        // whole set.
        if (!value.is_array()) return std::nullopt;
        for (const json& element : value) {
            if (!element.is_string()) return std::nullopt;
            described.emplace(name, element.get<std::string>());
        }
    }
    return described;
}

// Tells whether the parser has no ground to refuse the value. It is consulted only after
// parseSuccessJson has thrown; the success path below checks the members one by one instead.
bool wellFormed(const json& value) {
    const json* statusCode = member(value, "statusCode");
    const json* status = member(value, "status");
    const json* payload = member(value, "payload");
    const json* headers = member(value, "headers");
    // The optionals are tested for presence, not content, so a status code of 0 or an empty header
    // set still counts as well formed. "headers" may be missing or of another type, but as an
    // object it must be fully readable.
    return statusCode && (statusCode->is_number() || statusCode->is_boolean()) && checkedInteger<int>(*statusCode) &&
           status && status->is_string() && payload && payload->is_string() &&
           (!headers || !headers->is_object() || describedHeaders(*headers));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<json> parsed = qrx::fuzz::parseOutsideJson(text);
    if (!parsed) return 0;
    const json& value = *parsed;
    qrx::plexwire::JavaReply reply;
    // Only the JSON library's exceptions are caught; one of another type leaves the target and
    // ends the run.
    try {
        reply = qrx::plexwire::parseSuccessJson(value);
    } catch (const json::exception&) {
        // Throwing is right only for a malformed value; the opposite mistake, reading a malformed
        // one, is caught by the checks after this block.
        require(!wellFormed(value), "a well-formed success JSON is read");
        return 0;
    }
    const json* statusCode = member(value, "statusCode");
    const json* status = member(value, "status");
    const json* payload = member(value, "payload");
    // Establishes the pointers and string types that the dereferences and get calls below rely on.
    require(statusCode && status && status->is_string() && payload && payload->is_string(),
            "a success JSON without its status or payload is refused");
    const std::optional<int> code = checkedInteger<int>(*statusCode);
    // For 2147483648 with a 32-bit int there is no code to compare, so the reader should have
    // thrown.
    require(code.has_value(), "a status code beyond the int range is refused");
    require(reply.statusCode == *code, "the status code is the JSON's");
    require(reply.status == status->get<std::string>(), "the status text is the JSON's");
    require(reply.payload == payload->get<std::string>(), "the payload is the JSON's");
    const json* headers = member(value, "headers");
    if (!headers) {
        require(reply.headers.empty(), "no headers without \"headers\"");
        return 0;
    }
    // Java sends an object; anything else says nothing about the headers.
    if (!headers->is_object()) {
        require(reply.headers.empty(), "\"headers\" that is not an object gives no headers");
        return 0;
    }
    const std::optional<ZNHttpHeaders> described = describedHeaders(*headers);
    require(described.has_value(), "a header value that is neither a string nor strings is refused");
    // The comparison covers the whole container, so a dropped, added or altered header fails it.
    require(reply.headers == *described, "the headers are the JSON's, in order");
    return 0;
}
