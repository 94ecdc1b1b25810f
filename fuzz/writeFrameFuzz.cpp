// Writes arbitrary requests as frames and reads them back. The input is, one
// per line: the method code in decimal, the URL, the request identifier, the
// active grant, then headers written name:value up to an empty line, after
// which the rest is the body. writeFrame fails only on text that is not UTF-8;
// otherwise its frame parses, and its header and body describe the request
// exactly: the same host, path, method, query pairs, headers and body bytes.
// The header written as text must be, byte for byte, the JSON library's dump
// of the same header, or fail where the library fails.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ZUri.h"
#include "fuzz/support/properties.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/plexwire/Parser.h"
#include "transport/plexwire/Writer.h"
#include "transport/plexwire/WriterDetail.h"

namespace {

using nlohmann::json;
using qrx::fuzz::require;
using Pairs = std::multimap<std::string, std::string>;

struct RequestInput {
    int16_t method = 0;
    std::string url;
    std::string id;
    std::string grant;
    qrx::ZNHttpHeaders headers;
    std::string body;
};

// Takes the next line off the text; false when none is left.
bool nextLine(std::string_view& text, std::string_view& line) {
    // Text that ends in a line break has no empty line after it: "a\n" gives "a" and then false,
    // while "a\n\nb" gives "a", an empty line and "b".
    if (text.empty()) return false;
    const size_t end = text.find('\n');
    line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return true;
}

std::optional<RequestInput> readInput(std::string_view text) {
    RequestInput input;
    std::string_view line;
    if (!nextLine(text, line)) return std::nullopt;
    // Nothing is rejected here: text without digits gives 0, and the narrowing wraps, so "65537"
    // becomes 1 and is sent as a GET.
    input.method = static_cast<int16_t>(std::strtol(std::string(line).c_str(), nullptr, 10));
    if (!nextLine(text, line)) return std::nullopt;
    input.url = std::string(line);
    if (!nextLine(text, line)) return std::nullopt;
    input.id = std::string(line);
    if (!nextLine(text, line)) return std::nullopt;
    input.grant = std::string(line);
    // The condition takes the empty line off before the loop ends, so text is then exactly the
    // body. If the input stops among the headers, text is empty and the request has no payload.
    while (nextLine(text, line) && !line.empty()) {
        const size_t colon = line.find(':');
        // Only the first colon splits: "a:b:c" is the name a with the value "b:c". A line without
        // a colon is a name with an empty value.
        input.headers.emplace(std::string(line.substr(0, colon)),
                              colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1)));
    }
    input.body = std::string(text);
    return input;
}

// Lets the JSON library itself judge the text: its strict error handler makes dump throw
// type_error on bytes that are not UTF-8.
bool validUtf8(const std::string& text) {
    try {
        json(text).dump(-1, ' ', false, json::error_handler_t::strict);
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

// Every text the frame header carries.
bool allUtf8(const RequestInput& input, const qrx::ZUri& url) {
    // The body is not in the list because it travels outside the JSON header, where any bytes are
    // allowed. The payload type needs no entry, being either a header value listed below or a
    // fixed default.
    std::vector<std::string> texts = {input.id, input.grant, url.host().value_or(""), url.path().value_or("")};
    for (const auto& [key, value] : url.query()) texts.insert(texts.end(), {key, value});
    for (const auto& [name, value] : input.headers) texts.insert(texts.end(), {name, value});
    for (const std::string& text : texts) {
        if (!validUtf8(text)) return false;
    }
    return true;
}

// A code outside 0 to 3 gives an empty name, and checkFrame then expects the frame to carry that
// empty name rather than writeFrame to fail.
const char* methodText(int16_t method) {
    switch (method) {
        case 0:
            return "POST";
        case 1:
            return "GET";
        case 2:
            return "PUT";
        case 3:
            return "DELETE";
        default:
            return "";
    }
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // toupper is defined only for unsigned char values and EOF, so a byte above 127 must be
        // cast before the call.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The name/value pairs that a "params" or "headers" member stands for.
Pairs pairsOf(const json& object) {
    // Pairs keeps equal names in insertion order and compares element by element, so the values of
    // a repeated name must also come in the right order. {"a":["1","2"],"b":"3"} gives a=1, a=2,
    // b=3.
    Pairs pairs;
    for (const auto& [name, value] : object.items()) {
        if (value.is_array()) {
            require(value.size() >= 2, "a name becomes an array only for two or more values");
            for (const json& element : value) pairs.emplace(name, element.get<std::string>());
        } else {
            pairs.emplace(name, value.get<std::string>());
        }
    }
    return pairs;
}

std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) keys.insert(item.key());
    return keys;
}

// Reads the frame's parts by the frame layout and compares them with the request.
void checkFrame(const std::vector<char>& frame, const RequestInput& input, const qrx::ZUri& url) {
    const std::string_view bytes(frame.data(), frame.size());
    const std::string_view prefix = "PLEXWIRE V3.0 ";
    require(bytes.substr(0, prefix.size()) == prefix, "a frame starts with its protocol and version");
    const size_t lineEnd = bytes.find("\r\n");
    require(lineEnd != std::string_view::npos, "the header line ends with CR LF");
    // The prefix just checked holds no CR LF, so lineEnd is at least prefix.size() and the
    // subtraction cannot wrap.
    const std::string sizeText(bytes.substr(prefix.size(), lineEnd - prefix.size()));
    // "120" passes; "0120", "+120" and an empty size do not. The check comes before std::stoul,
    // which would skip leading blanks, take a sign and stop at the first other character.
    require(!sizeText.empty() && sizeText.find_first_not_of("0123456789") == std::string::npos &&
                (sizeText == "0" || sizeText[0] != '0'),
            "the header size is plain decimal digits");
    // With the size "25" the digits stand at 14 and 15 and CR LF at 16; the header runs from 18 to
    // 42, its CR LF is at 43, and rest begins at 45.
    const size_t headerStart = lineEnd + 2;
    const size_t headerSize = std::stoul(sizeText);
    require(headerStart + headerSize + 2 <= bytes.size(), "the header fits the frame");
    require(bytes.substr(headerStart + headerSize, 2) == "\r\n", "the header ends with CR LF");
    const std::string_view rest = bytes.substr(headerStart + headerSize + 2);
    if (input.body.empty()) {
        require(rest.empty(), "a frame without a body ends after the header");
    } else {
        require(rest.size() == input.body.size() + 2 && rest.substr(0, input.body.size()) == input.body &&
                    rest.substr(input.body.size()) == "\r\n",
                "the body follows the header unchanged, closed by CR LF");
    }

    // Neither this parse nor the at and get calls below are guarded: an exception from them leaves
    // the target and ends the run just as a failed require does.
    const json header = json::parse(bytes.substr(headerStart, headerSize));
    // The parsed object keeps its members sorted and each name once, so dumping it again
    // reproduces the text only if the header had sorted keys, no repeated names and no spare
    // blanks.
    require(header.dump(-1, ' ', false, json::error_handler_t::strict) == bytes.substr(headerStart, headerSize),
            "the header is compact JSON in key order");
    require(header.at("id") == input.id && header.at("method") == "message" && header.at("active_grant") == input.grant,
            "the header names the request, the message method and the grant");
    std::set<std::string> keys = {"active_grant", "http_request", "id", "method"};
    if (!input.body.empty()) {
        keys.insert({"payload_size", "payload_type"});
        require(header.at("payload_size") == input.body.size(), "the payload size is the body's");
        // Stands when no header is named Content-Type in any letter case. The break keeps the
        // first match in the container's order, so a second Content-Type must not win.
        std::string type = "application/json";
        for (const auto& [name, value] : input.headers) {
            if (iequals(name, "Content-Type")) {
                type = value;
                break;
            }
        }
        require(header.at("payload_type") == type, "the payload type is the first Content-Type");
    }
    require(keysOf(header) == keys, "the header has exactly its members");

    const json& request = header.at("http_request");
    std::set<std::string> requestKeys = {"host", "method", "path"};
    require(request.at("host") == url.host().value_or("") && request.at("path") == url.path().value_or(""),
            "host and path are the URL's");
    require(request.at("method") == methodText(input.method), "the method is named by its code");
    // An empty query adds no params key, so the set comparison at the end also rejects an empty
    // params member. The headers below work alike.
    if (!url.query().empty()) {
        requestKeys.insert("params");
        Pairs query;
        for (const auto& [key, value] : url.query()) query.emplace(key, value);
        require(pairsOf(request.at("params")) == query, "the params are the URL's query pairs");
    }
    if (!input.headers.empty()) {
        requestKeys.insert("headers");
        require(pairsOf(request.at("headers")) == Pairs(input.headers.begin(), input.headers.end()),
                "the headers are the request's");
    }
    require(keysOf(request) == requestKeys, "the request line has exactly its members");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<RequestInput> input = readInput(std::string_view(reinterpret_cast<const char*>(data), size));
    // Input with fewer than four lines, or with a URL that ZUri refuses, tests nothing and is
    // skipped by returning 0.
    if (!input) return 0;
    std::optional<qrx::ZUri> url;
    try {
        url.emplace(input->url);
    } catch (const std::exception&) {
        return 0;
    }
    // Each write reads the body from its own request.
    const auto makeRequest = [&] {
        std::shared_ptr<qrx::IZNPayload> body;
        if (!input->body.empty()) body = qrx::makeStringPayload(input->body);
        return qrx::makeHttpRequest(*url, input->method, input->headers, std::nullopt, body);
    };

    std::shared_ptr<std::vector<char>> frame;
    try {
        frame = qrx::plexwire::writeFrame(input->grant, input->id, makeRequest());
    } catch (const json::exception&) {
        // This check and the one after the try block together make the rule two-sided: writeFrame
        // fails if, and only if, one of the texts is not UTF-8.
        require(!allUtf8(*input, *url), "a frame is refused only for text that is not UTF-8");
        bool refused = false;
        try {
            qrx::plexwire::detail::writeFrame(input->grant, input->id, makeRequest(),
                                              qrx::plexwire::detail::HeaderForm::Library);
        } catch (const json::exception&) {
            refused = true;
        }
        require(refused, "the JSON library refuses the header that the text writing refuses");
        return 0;
    }
    require(allUtf8(*input, *url), "text that is not UTF-8 is refused");
    try {
        const auto dumped = qrx::plexwire::detail::writeFrame(input->grant, input->id, makeRequest(),
                                                              qrx::plexwire::detail::HeaderForm::Library);
        require(*dumped == *frame, "the frame is byte for byte the one whose header the JSON library dumps");
    } catch (const json::exception&) {
        require(false, "the JSON library dumps every header written as text");
    }

    try {
        const auto parsed = qrx::plexwire::parseFrame(frame);
        require(parsed->id == input->id && parsed->status == -1 && !parsed->response,
                "a written frame parses as a message with the request's identifier");
    } catch (const qrx::plexwire::exception&) {
        // Only the parser's own exception is turned into a property text; any other type leaves
        // the target and ends the run by itself.
        require(false, "a written frame parses");
    }
    checkFrame(*frame, *input, *url);
    return 0;
}
