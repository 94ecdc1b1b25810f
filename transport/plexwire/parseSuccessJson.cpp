#include "transport/plexwire/parseSuccessJson.h"

#include "foundation/jsonInput.h"

namespace qrx::plexwire {

namespace {

// An absent member reads as null, so it fails the same type check as a wrong one.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null;
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

}  // namespace

JavaReply parseSuccessJson(const nlohmann::json& value) {
    JavaReply reply;
    reply.statusCode = jsonInteger<int>(member(value, "statusCode"));
    reply.status = member(value, "status").get<std::string>();
    reply.payload = member(value, "payload").get<std::string>();
    // Anything but an object names no headers, as "http_headers" of a frame.
    const auto headers = value.find("headers");
    if (headers != value.end() && headers->is_object()) {
        for (const auto& [name, header] : headers->items()) {
            if (header.is_array()) {
                for (const auto& element : header) reply.headers.emplace(name, element.get<std::string>());
            } else {
                reply.headers.emplace(name, header.get<std::string>());
            }
        }
    }
    return reply;
}

}  // namespace qrx::plexwire
