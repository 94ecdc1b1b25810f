/*
 * Translates between plexwire frames and the service's requests, replies and messages, keeping no
 * state between calls. A frame is a prefix with the header's length, the JSON header and, if the
 * header announces one, a payload, with a line end after each part. readRequest() cuts a frame
 * apart by those lengths and gives nothing when it does not fit; replyFrame() and messageFrame()
 * build their headers and leave the layout to frameOf().
 */
#include "tests/support/tessel/plexwireFrames.h"

#include <exception>
#include <functional>

#include <nlohmann/json.hpp>

#include "transport/plexwire/frameFormat.h"

namespace qrx::testing::plexwire_frames {
namespace {

using nlohmann::json;
namespace keys = plexwire::frame::keys;

// Each name's value, or its values, as the frame writer groups them.
void forEachValue(const json& grouped, const std::function<void(const std::string&, const std::string&)>& add) {
    // {"a": ["1", "2"], "b": "3"} gives a=1, a=2 and b=3. A value that is not a string throws,
    // which readRequest() turns into no request.
    for (const auto& [name, value] : grouped.items()) {
        if (value.is_array()) {
            for (const json& each : value) add(name, each.get<std::string>());
        } else {
            add(name, value.get<std::string>());
        }
    }
}

// The header line, the header and, when there is one, the body.
std::vector<char> frameOf(const json& header, const std::string& body) {
    const std::string headerText = header.dump();
    const std::string lineEnd(plexwire::frame::kLineEnd);
    // The length counts the header's bytes without the line ends: {"id":"a"} is announced as 10.
    std::string text = std::string(plexwire::frame::kPrefix) + std::to_string(headerText.size()) + lineEnd +
                       headerText + lineEnd;
    // Callers leave out the payload size on the same condition; the two must agree, or a reader
    // would look for a body that is not there.
    if (!body.empty()) text += body + lineEnd;
    return std::vector<char>(text.begin(), text.end());
}

}  // namespace

optional<FramedRequest> readRequest(const std::vector<char>& frame) {
    const std::string text(frame.begin(), frame.end());
    const std::string prefix(plexwire::frame::kPrefix);
    const std::string lineEnd(plexwire::frame::kLineEnd);
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const size_t headerLine = text.find(lineEnd, prefix.size());
    if (headerLine == std::string::npos) return std::nullopt;
    try {
        const size_t headerLength = std::stoul(text.substr(prefix.size(), headerLine - prefix.size()));
        const size_t headerStart = headerLine + lineEnd.size();
        // The line end after the header must have arrived too, so the body's start below lies
        // within the text.
        if (headerStart + headerLength + lineEnd.size() > text.size()) return std::nullopt;
        const json header = json::parse(text.substr(headerStart, headerLength));
        const json& http = header.at(keys::kHttpRequest);
        FramedRequest framed;
        framed.id = header.at(keys::kId).get<std::string>();
        TesselRequest& request = framed.request;
        request.method = http.at(keys::kMethod).get<std::string>();
        request.url = "https://" + http.at(keys::kHost).get<std::string>() + http.at(keys::kPath).get<std::string>();
        if (http.contains(keys::kParams)) {
            // The first parameter follows '?', the others '&': path /p with a=1 and b=2 ends as
            // /p?a=1&b=2.
            char separator = '?';
            forEachValue(http.at(keys::kParams), [&](const std::string& name, const std::string& value) {
                request.url += separator + name + "=" + value;
                separator = '&';
            });
        }
        if (http.contains(keys::kHeaders)) {
            forEachValue(http.at(keys::kHeaders), [&](const std::string& name, const std::string& value) {
                request.headers.emplace(name, value);
            });
        }
        if (header.contains(keys::kPayloadSize)) {
            const size_t size = header.at(keys::kPayloadSize).get<size_t>();
            const size_t bodyStart = headerStart + headerLength + lineEnd.size();
            // A body shorter than announced voids the whole request. The line end behind the body
            // is neither required nor copied.
            if (bodyStart + size > text.size()) return std::nullopt;
            request.body = text.substr(bodyStart, size);
        }
        return framed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<char> replyFrame(const std::string& requestId, const TesselReply& reply) {
    json headers = json::object();
    for (const auto& [name, value] : reply.headers) {
        // The reverse of forEachValue(): a name's first value stays a plain string, the second
        // makes it an array of both, and later ones are appended.
        auto member = headers.find(name);
        if (member == headers.end()) {
            headers[name] = value;
        } else if (member->is_string()) {
            *member = json::array({*member, value});
        } else {
            member->push_back(value);
        }
    }
    // Two statuses travel here: the HTTP one is the service's answer, the outer one is 200
    // throughout, so a 404 arrives in a frame that itself succeeded. The id repeats the request's,
    // which ties the two together.
    json header = {{keys::kHttpHeaders, std::move(headers)},
                   {keys::kHttpStatus, {{keys::kCode, reply.status}, {keys::kStatus, "reply"}}},
                   {keys::kId, requestId},
                   {keys::kMethod, std::string(plexwire::frame::kReplyMethod)},
                   {keys::kStatus, {{keys::kCode, 200}, {keys::kStatus, "OK"}}}};
    if (!reply.body.empty()) {
        // The body's bytes alone, without the line end that frameOf() adds.
        header[keys::kPayloadSize] = reply.body.size();
        header[keys::kPayloadType] = plexwire::frame::kDefaultPayloadType;
    }
    return frameOf(header, reply.body);
}

// Carries no status, as it answers no request; the id is the caller's to choose, and the type
// tells the receiver how to read the payload.
std::vector<char> messageFrame(const std::string& id, const TesselMessage& message) {
    json header = {{keys::kId, id}, {keys::kMethod, plexwire::frame::kMessageMethod}, {kMessageTypeKey, message.type}};
    if (!message.payload.empty()) {
        header[keys::kPayloadSize] = message.payload.size();
        header[keys::kPayloadType] = plexwire::frame::kDefaultPayloadType;
    }
    return frameOf(header, message.payload);
}

}  // namespace qrx::testing::plexwire_frames
