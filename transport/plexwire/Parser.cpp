#include "transport/plexwire/Parser.h"

#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include <boost/exception/info.hpp>

#include "foundation/jsonInput.h"
#include "transport/http/ZNHttpResponse.h"
#include "transport/http/ZNPayloadSlice.h"
#include "transport/plexwire/ParserDetail.h"
#include "transport/plexwire/frameFormat.h"

namespace qrx::plexwire {

namespace {

using nlohmann::json;

constexpr char kFailurePrefix[] = "Can not parse incoming message. ";

std::string failure(std::string_view reason) {
    std::string message(kFailurePrefix);
    message += reason;
    return message;
}

// Splits at the first blank; without a blank both halves are the whole text.
std::pair<std::string_view, std::string_view> splitAtBlank(std::string_view text) {
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return {text, text};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

// A JSON number as a 32-bit integer. Out-of-range values saturate rather than
// wrap, so that no declared size or status aliases another; anything but a
// number fails as the JSON library's own conversion would.
int32_t toInt32(const json& value) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    switch (value.type()) {
        case json::value_t::number_integer: {
            const auto v = value.get<json::number_integer_t>();
            return v < kMin ? kMin : v > kMax ? kMax : static_cast<int32_t>(v);
        }
        case json::value_t::number_unsigned: {
            const auto v = value.get<json::number_unsigned_t>();
            return v > static_cast<json::number_unsigned_t>(kMax) ? kMax : static_cast<int32_t>(v);
        }
        case json::value_t::number_float: {
            const auto v = value.get<json::number_float_t>();
            if (v != v) return 0;
            return v <= kMin ? kMin : v >= kMax ? kMax : static_cast<int32_t>(v);
        }
        default:
            throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                           &value);
    }
}

// The header is parsed for this one read: its strings are moved out rather
// than copied. Anything but a string fails as the JSON library's get would.
std::string takeString(json& value) {
    if (!value.is_string()) return value.get<std::string>();
    return std::move(value.get_ref<std::string&>());
}

// The header members the parser reads, named in byte order as the header's
// own members are sorted, so that one walk over the header finds them all.
enum Member : size_t { kHttpHeaders, kHttpStatus, kId, kMethod, kPayloadSize, kPayloadType, kStatus, kMemberCount };
constexpr std::array<std::string_view, kMemberCount> kMemberNames = {
    frame::keys::kHttpHeaders, frame::keys::kHttpStatus, frame::keys::kId,     frame::keys::kMethod,
    frame::keys::kPayloadSize, frame::keys::kPayloadType, frame::keys::kStatus,
};

constexpr bool sortedByName() {
    for (size_t i = 1; i < kMemberNames.size(); ++i) {
        if (!(kMemberNames[i - 1] < kMemberNames[i])) return false;
    }
    return true;
}
static_assert(sortedByName(), "the walk merges two sorted sequences");

using Members = std::array<json*, kMemberCount>;

Members findMembers(json& header) {
    Members found{};
    if (!header.is_object()) return found;
    size_t wanted = 0;
    for (auto& [name, value] : header.get_ref<json::object_t&>()) {
        int order = 1;
        while (wanted < kMemberCount && (order = kMemberNames[wanted].compare(name)) < 0) ++wanted;
        if (wanted == kMemberCount) break;
        if (order == 0) found[wanted++] = &value;
    }
    return found;
}

// A member that must be there: when it is not, the JSON library's own lookup
// raises its error (a missing key, or a header that is not an object).
json& required(json& object, json* found, std::string_view name) {
    return found ? *found : object.at(name);
}

ZNHttpHeaders readHeaders(json& object) {
    ZNHttpHeaders headers;
    for (auto& [name, value] : object.get_ref<json::object_t&>()) {
        // Both are in byte order: each header goes at the end, after its equals.
        if (value.is_array()) {
            for (auto& element : value) headers.emplace_hint(headers.end(), name, takeString(element));
        } else {
            headers.emplace_hint(headers.end(), name, takeString(value));
        }
    }
    return headers;
}

// The header as the far end writes it: compact JSON of objects, arrays, plain
// strings (printable ASCII, no escapes) and integers, read in one pass into
// views of the frame without building a JSON tree. Anything else, or any
// shape the reading below would have to report as an error, gives up, and the
// JSON library reads the header instead, with its own errors; so does a
// repeated member of those read, which the library resolves its own way.
class CompactHeader {
public:
    // Deeper than this, a header is left to the library.
    static constexpr int kMaxDepth = 8;
    // More headers than this, too.
    static constexpr size_t kMaxHeaders = 32;

    struct HttpStatus {
        bool isObject = false;
        bool hasCode = false;
        int32_t code = 0;
        bool hasText = false;
        std::string_view text;
    };

    bool read(std::string_view text) {
        at_ = text.data();
        end_ = text.data() + text.size();
        return readTop() && at_ == end_;
    }

    std::string_view method;
    std::string_view id;
    bool hasMethod = false;
    bool hasId = false;
    bool hasPayloadSize = false;
    int32_t payloadSize = 0;
    bool hasPayloadType = false;
    std::string_view payloadType;
    // "status": an object with a "code".
    bool hasStatusCode = false;
    int32_t statusCode = 0;
    HttpStatus httpStatus;
    // "http_headers", when an object: each name with each of its values.
    std::vector<std::pair<std::string_view, std::string_view>> headers;

private:
    bool take(char c) {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }
    bool peek(char c) const { return at_ != end_ && *at_ == c; }

    bool string(std::string_view& out) {
        if (!take('"')) return false;
        const char* const start = at_;
        for (; at_ != end_; ++at_) {
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                out = std::string_view(start, static_cast<size_t>(at_ - start));
                ++at_;
                return true;
            }
            if (c < 0x20 || c >= 0x80 || c == '\\') return false;
        }
        return false;
    }

    // An integer as JSON writes it, saturated to 32 bits as toInt32 does.
    bool integer(int32_t& out) {
        const bool negative = take('-');
        if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
        if (*at_ == '0' && at_ + 1 != end_ && at_[1] >= '0' && at_[1] <= '9') return false;
        int64_t value = 0;
        int digits = 0;
        for (; at_ != end_ && *at_ >= '0' && *at_ <= '9'; ++at_) {
            if (++digits > 18) return false;
            value = value * 10 + (*at_ - '0');
        }
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
        if (negative) value = -value;
        constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
        constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
        out = static_cast<int32_t>(value < kMin ? kMin : value > kMax ? kMax : value);
        return true;
    }

    bool skip(int depth) {
        if (depth > kMaxDepth || at_ == end_) return false;
        std::string_view ignored;
        int32_t number = 0;
        switch (*at_) {
            case '"':
                return string(ignored);
            case '{':
                return members(depth, [&](std::string_view) { return skip(depth + 1); });
            case '[':
                return elements(depth, [&] { return skip(depth + 1); });
            default:
                return integer(number);
        }
    }

    template <typename Member>
    bool members(int depth, Member member) {
        if (depth > kMaxDepth || !take('{')) return false;
        if (take('}')) return true;
        do {
            std::string_view name;
            if (!string(name) || !take(':') || !member(name)) return false;
        } while (take(','));
        return take('}');
    }

    template <typename Element>
    bool elements(int depth, Element element) {
        if (depth > kMaxDepth || !take('[')) return false;
        if (take(']')) return true;
        do {
            if (!element()) return false;
        } while (take(','));
        return take(']');
    }

    // Read once: a second sighting gives up.
    static bool once(bool& seen) {
        if (seen) return false;
        seen = true;
        return true;
    }

    bool readTop() {
        bool seenHeaders = false, seenHttpStatus = false, seenPayloadSize = false, seenPayloadType = false,
             seenStatus = false;
        return members(0, [&](std::string_view name) {
            if (name == frame::keys::kMethod) return once(hasMethod) && string(method);
            if (name == frame::keys::kId) return once(hasId) && string(id);
            if (name == frame::keys::kPayloadSize) {
                if (!once(seenPayloadSize)) return false;
                if (peek('-') || (at_ != end_ && *at_ >= '0' && *at_ <= '9')) {
                    hasPayloadSize = true;
                    return integer(payloadSize);
                }
                return skip(1);
            }
            if (name == frame::keys::kPayloadType) {
                if (!once(seenPayloadType)) return false;
                if (!peek('"')) return skip(1);
                hasPayloadType = true;
                return string(payloadType);
            }
            if (name == frame::keys::kStatus) {
                if (!once(seenStatus)) return false;
                if (!peek('{')) return skip(1);
                return members(1, [&](std::string_view inner) {
                    if (inner != frame::keys::kCode) return skip(2);
                    return once(hasStatusCode) && integer(statusCode);
                });
            }
            if (name == frame::keys::kHttpStatus) {
                if (!once(seenHttpStatus)) return false;
                if (!peek('{')) return skip(1);
                httpStatus.isObject = true;
                return members(1, [&](std::string_view inner) {
                    if (inner == frame::keys::kCode) return once(httpStatus.hasCode) && integer(httpStatus.code);
                    if (inner == frame::keys::kStatus) return once(httpStatus.hasText) && string(httpStatus.text);
                    return skip(2);
                });
            }
            if (name == frame::keys::kHttpHeaders) {
                if (!once(seenHeaders)) return false;
                if (!peek('{')) return skip(1);
                return members(1, [&](std::string_view header) {
                    // The search for a repeated name stays short.
                    if (headers.size() >= kMaxHeaders) return false;
                    for (const auto& [known, value] : headers) {
                        if (known == header) return false;
                    }
                    std::string_view value;
                    if (!peek('[')) {
                        if (!string(value)) return false;
                        headers.emplace_back(header, value);
                        return true;
                    }
                    return elements(2, [&] {
                        if (!string(value)) return false;
                        headers.emplace_back(header, value);
                        return true;
                    });
                });
            }
            return skip(1);
        });
    }

    const char* at_ = nullptr;
    const char* end_ = nullptr;
};

void checkPayloadSize(ParseContext& context, int32_t declared, size_t payloadSize) {
    if (declared != 0 && (declared < 0 || static_cast<size_t>(declared) != payloadSize)) {
        reportParseError(context, "Can not parse incoming message. 'payload_size' value is not equal to real "
                                  "payload size (" + std::to_string(declared) + " != " +
                                      std::to_string(payloadSize) + ")");
    }
}

std::shared_ptr<IZNHttpResponse> makeResponse(ParseContext& context, int32_t statusCode, std::string statusText,
                                              ZNHttpHeaders headers) {
    auto response = std::make_shared<ZNHttpResponse>(IZNHttpResponse(), context.payload);
    response->statusCode = statusCode;
    response->status = std::move(statusText);
    response->headers = std::move(headers);
    return response;
}

// The result from a header read without the JSON library; null when the
// library must read it after all, to report what is wrong with a reply's
// members. A wrong payload size is reported here as it would be there.
std::shared_ptr<ParseResult> fromCompactHeader(ParseContext& context, const CompactHeader& header,
                                               size_t payloadSize) {
    if (header.hasPayloadSize) checkPayloadSize(context, header.payloadSize, payloadSize);
    const bool reply = frame::equalsIgnoringCase(header.method, frame::kReplyMethod);
    const CompactHeader::HttpStatus& httpStatus = header.httpStatus;
    if (reply && (!header.hasStatusCode || (httpStatus.isObject && !(httpStatus.hasCode && httpStatus.hasText)))) {
        return nullptr;
    }
    if (header.hasPayloadType) context.payloadType = std::string(header.payloadType);
    auto result = std::make_shared<ParseResult>();
    result->id = std::string(header.id);
    if (!reply) return result;
    result->status = header.statusCode;
    ZNHttpHeaders headers;
    for (const auto& [name, value] : header.headers) headers.emplace(std::string(name), std::string(value));
    result->response = makeResponse(context, httpStatus.code, std::string(httpStatus.text), std::move(headers));
    return result;
}

std::shared_ptr<ParseResult> parse(ParseContext& context, detail::HeaderReading reading) {
    const std::vector<char>& bytes = *context.frame;
    const char* const begin = bytes.data();
    const size_t total = bytes.size();

    // 1. The header line ends at the first CR, which LF must follow.
    const void* cr = total ? std::memchr(begin, '\r', total) : nullptr;
    const size_t lineLength = cr ? static_cast<size_t>(static_cast<const char*>(cr) - begin) : total;
    if (!cr || lineLength + 1 >= total || begin[lineLength + 1] != '\n') {
        reportParseError(context, failure("New line symbol is not found."));
    }
    const std::string_view line(begin, lineLength);
    const size_t headerStart = lineLength + 2;
    const size_t afterLine = total - headerStart;

    // 2-3. Protocol name, version and the size text (everything after the second blank).
    const auto [name, rest] = splitAtBlank(line);
    const auto [version, sizeText] = splitAtBlank(rest);
    if (!frame::equalsIgnoringCase(name, frame::kProtocolName)) {
        reportParseError(context, failure("Protocol name is incorrect."));
    }
    if (!frame::equalsIgnoringCase(version, frame::kVersion)) {
        reportParseError(context, failure("Version is incorrect."));
    }

    // 4-5. The header size.
    if (sizeText.empty()) reportParseError(context, failure("Header size is incorrect."));
    if (afterLine == 0) reportParseError(context, failure("JSON header object is not present."));
    const int declaredHeaderSize = std::stoi(std::string(sizeText));
    if (declaredHeaderSize < 0) reportParseError(context, failure("Header size is negative."));
    // Unsigned throughout: a size near the 32-bit limit cannot wrap past the data.
    const size_t headerSize = static_cast<size_t>(declaredHeaderSize);
    if (afterLine < headerSize || afterLine - headerSize < 1) {
        reportParseError(context, failure("Header size is larger than data."));
    }

    // 6. The header and its line end, both of whose bytes must be present.
    const size_t headerEnd = headerStart + headerSize;
    if (total - headerEnd < 2 || begin[headerEnd] != '\r' || begin[headerEnd + 1] != '\n') {
        reportParseError(context, failure("There are no \"\\r\\n\" after the header."));
    }
    context.headerText = std::string_view(begin + headerStart, headerSize);

    // 7. The payload runs to the frame's closing two bytes. A single byte after
    // the header cannot be a payload followed by its line end.
    const size_t payloadStart = headerEnd + 2;
    const size_t afterHeader = total - payloadStart;
    if (afterHeader == 1) reportParseError(context, failure("There are no \"\\r\\n\" after the payload."));
    if (afterHeader >= 2) {
        context.payload = std::make_shared<ZNPayloadSlice>(context.frame, payloadStart, afterHeader - 2);
    }
    const size_t payloadSize = context.payload ? context.payload->size() : 0;

    // 8. The header's members.
    CompactHeader compact;
    if (reading == detail::HeaderReading::Compact && compact.read(context.headerText) && compact.hasMethod &&
        compact.hasId) {
        if (auto result = fromCompactHeader(context, compact, payloadSize)) return result;
    }
    context.header = parseJsonInput(context.headerText);
    json& header = context.header;
    const Members members = findMembers(header);
    context.method = takeString(required(header, members[kMethod], frame::keys::kMethod));
    context.id = takeString(required(header, members[kId], frame::keys::kId));
    if (const json* declared = members[kPayloadSize]; declared && declared->is_number()) {
        checkPayloadSize(context, toInt32(*declared), payloadSize);
    }
    if (json* payloadType = members[kPayloadType]; payloadType && payloadType->is_string()) {
        context.payloadType = takeString(*payloadType);
    }

    auto result = std::make_shared<ParseResult>();
    result->id = std::move(context.id);
    if (!frame::equalsIgnoringCase(context.method, frame::kReplyMethod)) return result;

    // 9. A reply: its status, and the response with its HTTP status and headers,
    // filled in place rather than copied in.
    const std::string_view code = frame::keys::kCode;
    result->status = toInt32(required(header, members[kStatus], frame::keys::kStatus).at(code));
    int32_t statusCode = 0;
    std::string statusText;
    if (json* httpStatus = members[kHttpStatus]; httpStatus && httpStatus->is_object()) {
        statusCode = toInt32(httpStatus->at(code));
        statusText = takeString(httpStatus->at(std::string_view(frame::keys::kStatus)));
    }
    ZNHttpHeaders headers;
    if (json* httpHeaders = members[kHttpHeaders]; httpHeaders && httpHeaders->is_object()) {
        headers = readHeaders(*httpHeaders);
    }
    result->response = makeResponse(context, statusCode, std::move(statusText), std::move(headers));
    return result;
}

}  // namespace

void reportParseError(ParseContext& context, const std::string& message) {
    exception error;
    error << PlexwireMessageInfo(message) << PlexwireCodeInfo(Error::ParseError)
          << PlexwireParseInfo(FailedFrame{context.frame})
          << boost::throw_function("void qrx::plexwire::reportParseError(qrx::plexwire::ParseContext &, "
                                   "const std::string &)")
          << boost::throw_file(__FILE__) << boost::throw_line(__LINE__);
    throw error;
}

std::shared_ptr<ParseResult> parseFrame(std::shared_ptr<const std::vector<char>> frame) {
    return detail::parseFrame(std::move(frame), detail::HeaderReading::Compact);
}

std::shared_ptr<ParseResult> detail::parseFrame(std::shared_ptr<const std::vector<char>> frame,
                                                HeaderReading reading) {
    ParseContext context;
    context.frame = frame ? std::move(frame) : std::make_shared<const std::vector<char>>();
    try {
        return parse(context, reading);
    } catch (const exception&) {
        throw;
    } catch (const std::exception& error) {
        reportParseError(context, failure(error.what()));
    }
}

}  // namespace qrx::plexwire
