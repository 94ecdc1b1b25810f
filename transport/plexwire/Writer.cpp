#include "transport/plexwire/Writer.h"

#include <map>

#include <boost/algorithm/string/predicate.hpp>
#include <nlohmann/json.hpp>

#include "foundation/constants.h"
#include "transport/plexwire/frameFormat.h"

namespace qrx::plexwire {

namespace {

using nlohmann::json;

const char* methodText(int16_t method) {
    switch (method) {
        case 0: return "POST";
        case 1: return "GET";
        case 2: return "PUT";
        case 3: return "DELETE";
        default: return "";
    }
}

// One member per name: a string for its only value, an array of its values
// (in the multimap's order) when the name repeats.
json groupByName(const std::multimap<std::string, std::string>& pairs) {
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
        if (boost::algorithm::iequals(name, http_headers::kContentType)) return value;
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
    httpRequest[frame::keys::kMethod] = methodText(request->method());
    if (!url.query().empty()) {
        std::multimap<std::string, std::string> params;
        for (const auto& [key, value] : url.query()) params.emplace(key, value);
        httpRequest[frame::keys::kParams] = groupByName(params);
    }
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
        // Read straight into the frame; bytes the stream does not deliver stay zero.
        const size_t bodyStart = out->size();
        out->resize(bodyStart + bodyBytes);
        body.read(out->data() + bodyStart, bodySize);
        append(*out, frame::kLineEnd);
    }
    return out;
}

}  // namespace qrx::plexwire
