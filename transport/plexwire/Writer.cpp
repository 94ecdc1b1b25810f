#include "transport/plexwire/Writer.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "foundation/constants.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/plexwire/WriterDetail.h"
#include "transport/plexwire/frameFormat.h"

namespace qrx::plexwire {

namespace {

using nlohmann::json;

// The header is written as text directly, in the form the JSON library's
// compact strict dump of the same object gives (members in byte order, raw
// UTF-8): building its tree and dumping it cost several times the writing.
class HeaderText {
public:
    explicit HeaderText(std::string& out) : out_(out) {}

    void open() { out_ += '{'; first_ = true; }
    void close() { out_ += '}'; first_ = false; }
    void name(std::string_view key) {
        if (!first_) out_ += ',';
        first_ = false;
        quoted(key);
        out_ += ':';
    }
    void member(std::string_view key, std::string_view value) {
        name(key);
        quoted(value);
    }

    // Escaped as the dump escapes: the two-character forms it has, \u00xx for
    // the other control characters. A text with any byte outside ASCII goes
    // through the JSON library itself, which checks its UTF-8 and throws its
    // own error for an invalid one.
    void quoted(std::string_view text) {
        const auto plain = [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        };
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            out_ += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::strict);
            return;
        }
        out_ += '"';
        for (auto at = text.begin(); at != text.end();) {
            const auto run = std::find_if_not(at, text.end(), plain);
            out_.append(at, run);
            if (run == text.end()) break;
            escape(*run);
            at = std::next(run);
        }
        out_ += '"';
    }

    // One member per name: a string for its only value, an array of its
    // values (in the order given) when the name repeats. The pairs, which
    // `pairOf` gives for each position, come sorted by name, equal names in
    // their own order.
    template <typename Iterator, typename PairOf>
    void grouped(std::string_view key, Iterator begin, Iterator end, PairOf pairOf) {
        name(key);
        open();
        for (Iterator at = begin; at != end;) {
            const std::string& group = pairOf(*at).first;
            Iterator next = std::next(at);
            while (next != end && pairOf(*next).first == group) ++next;
            name(group);
            if (std::next(at) == next) {
                quoted(pairOf(*at).second);
            } else {
                out_ += '[';
                for (Iterator value = at; value != next; ++value) {
                    if (value != at) out_ += ',';
                    quoted(pairOf(*value).second);
                }
                out_ += ']';
            }
            at = next;
        }
        close();
    }

private:
    void escape(char c) {
        constexpr char kHex[] = "0123456789abcdef";
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                out_ += "\\u00";
                out_ += kHex[(c >> 4) & 0xf];
                out_ += kHex[c & 0xf];
        }
    }

    std::string& out_;
    bool first_ = true;
};

std::string payloadType(const ZNHttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (frame::equalsIgnoringCase(name, http_headers::kContentType)) return value;
    }
    return frame::kDefaultPayloadType;
}

void append(std::vector<char>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The header as text, written directly.
std::string directHeader(std::string_view activeGrant, const std::string& requestId, const IZNHttpRequest& request,
                         int bodySize) {
    const ZUri& url = request.url();
    const ZNHttpHeaders& headers = request.headers();
    std::string headerText;
    headerText.reserve(256);
    HeaderText header(headerText);
    header.open();
    header.member(frame::keys::kActiveGrant, activeGrant);
    header.name(frame::keys::kHttpRequest);
    header.open();
    // The multimap holds its names in byte order already.
    if (!headers.empty()) {
        header.grouped(frame::keys::kHeaders, headers.begin(), headers.end(), [](const auto& pair) -> const auto& {
            return pair;
        });
    }
    header.member(frame::keys::kHost, url.host() ? std::string_view(*url.host()) : std::string_view());
    header.member(frame::keys::kMethod, httpMethodName(request.method()));
    if (!url.query().empty()) {
        std::vector<const ZUri::QueryParam*> params;
        params.reserve(url.query().size());
        for (const auto& param : url.query()) params.push_back(&param);
        std::stable_sort(params.begin(), params.end(),
                         [](const ZUri::QueryParam* a, const ZUri::QueryParam* b) { return a->first < b->first; });
        header.grouped(frame::keys::kParams, params.begin(), params.end(),
                       [](const ZUri::QueryParam* param) -> const ZUri::QueryParam& { return *param; });
    }
    header.member(frame::keys::kPath, url.path() ? std::string_view(*url.path()) : std::string_view());
    header.close();
    header.member(frame::keys::kId, requestId);
    header.member(frame::keys::kMethod, frame::kMessageMethod);
    if (bodySize > 0) {
        header.name(frame::keys::kPayloadSize);
        headerText += std::to_string(bodySize);
        header.member(frame::keys::kPayloadType, payloadType(headers));
    }
    header.close();
    return headerText;
}

// One member per name, as HeaderText::grouped writes it, built in the tree.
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

std::string libraryHeader(std::string_view activeGrant, const std::string& requestId, const IZNHttpRequest& request,
                          int bodySize) {
    const ZUri& url = request.url();
    json httpRequest = json::object();
    httpRequest[frame::keys::kHost] = url.host().value_or(std::string());
    httpRequest[frame::keys::kPath] = url.path().value_or(std::string());
    httpRequest[frame::keys::kMethod] = httpMethodName(request.method());
    if (!url.query().empty()) httpRequest[frame::keys::kParams] = groupByName(url.query());
    if (!request.headers().empty()) httpRequest[frame::keys::kHeaders] = groupByName(request.headers());

    json header = json::object();
    header[frame::keys::kId] = requestId;
    header[frame::keys::kMethod] = frame::kMessageMethod;
    header[frame::keys::kActiveGrant] = activeGrant;
    header[frame::keys::kHttpRequest] = std::move(httpRequest);
    if (bodySize > 0) {
        header[frame::keys::kPayloadSize] = bodySize;
        header[frame::keys::kPayloadType] = payloadType(request.headers());
    }
    return header.dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

std::shared_ptr<std::vector<char>> writeFrame(std::string_view activeGrant, const std::string& requestId,
                                              const std::shared_ptr<IZNHttpRequest>& request) {
    return detail::writeFrame(activeGrant, requestId, request, detail::HeaderForm::Direct);
}

std::shared_ptr<std::vector<char>> detail::writeFrame(std::string_view activeGrant, const std::string& requestId,
                                                      const std::shared_ptr<IZNHttpRequest>& request,
                                                      HeaderForm form) {
    IZNIStream& body = request->inputStream();
    const int bodySize = body.size();

    // The whole header first: invalid UTF-8 throws before any byte of the frame is written.
    const std::string headerText = form == HeaderForm::Direct
                                       ? directHeader(activeGrant, requestId, *request, bodySize)
                                       : libraryHeader(activeGrant, requestId, *request, bodySize);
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
