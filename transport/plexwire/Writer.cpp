#include "transport/plexwire/Writer.h"

#include <nlohmann/json.hpp>

#include "foundation/constants.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/plexwire/frameFormat.h"

namespace qrx::plexwire {

namespace {

using nlohmann::json;

// One member per name: a string for its only value, an array of its values
// (in the order given) when the name repeats. The object orders the names, so
// pairs in insertion order come out as a multimap of them would.
template <typename Pairs>
json groupByName(const Pairs& pairs) {
    json object = json::object();
    for (const auto& [name, value] : pairs) {
        auto member = object.find(name);
        if (member == object.end()) {
            object.emplace(name, value);
        } else if (member->is_string()) {
            *member = json::array({std::move(*member), value});
        } else {
            member->push_back(value);
        }
    }
    return object;
}

std::string payloadType(const ZNHttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (frame::equalsIgnoringCase(name, http_headers::kContentType)) return value;
    }
    return frame::kDefaultPayloadType;
}

void append(std::vector<char>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::shared_ptr<std::vector<char>> writeFrame(std::string_view activeGrant, const std::string& requestId,
                                              const std::shared_ptr<IZNHttpRequest>& request) {
    const ZUri& url = request->url();

    json httpRequest = json::object();
    httpRequest[frame::keys::kHost] = url.host().value_or(std::string());
    httpRequest[frame::keys::kPath] = url.path().value_or(std::string());
    httpRequest[frame::keys::kMethod] = httpMethodName(request->method());
    if (!url.query().empty()) httpRequest[frame::keys::kParams] = groupByName(url.query());
    const ZNHttpHeaders& headers = request->headers();
    if (!headers.empty()) httpRequest[frame::keys::kHeaders] = groupByName(headers);

    json header = json::object();
    header[frame::keys::kId] = requestId;
    header[frame::keys::kMethod] = frame::kMessageMethod;
    header[frame::keys::kActiveGrant] = activeGrant;
    header[frame::keys::kHttpRequest] = std::move(httpRequest);

    IZNIStream& body = request->inputStream();
    const int bodySize = body.size();
    if (bodySize > 0) {
        header[frame::keys::kPayloadSize] = bodySize;
        header[frame::keys::kPayloadType] = payloadType(headers);
    }

    // Compact, raw UTF-8; invalid UTF-8 throws before any byte is written.
    const std::string headerText = header.dump(-1, ' ', false, json::error_handler_t::strict);
    const std::string headerLength = std::to_string(headerText.size());

    auto out = std::make_shared<std::vector<char>>();
    const size_t bodyBytes = bodySize > 0 ? static_cast<size_t>(bodySize) : 0;
    out->reserve(frame::kPrefix.size() + headerLength.size() + headerText.size() + 2 * frame::kLineEnd.size() +
                 (bodyBytes ? bodyBytes + frame::kLineEnd.size() : 0));
    append(*out, frame::kPrefix);
    append(*out, headerLength);
    append(*out, frame::kLineEnd);
    append(*out, headerText);
    append(*out, frame::kLineEnd);
    if (bodyBytes) {
        // Copied once, into the reserved room; bytes the stream does not deliver are zero.
        const size_t bodyEnd = out->size() + bodyBytes;
        body.appendTo(*out, bodySize);
        out->resize(bodyEnd);
        append(*out, frame::kLineEnd);
    }
    return out;
}

}  // namespace qrx::plexwire
