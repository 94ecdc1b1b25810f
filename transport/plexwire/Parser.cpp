#include "transport/plexwire/Parser.h"

#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include <boost/exception/info.hpp>

#include "foundation/jsonInput.h"
#include "transport/http/ZNHttpResponse.h"
#include "transport/http/ZNPayloadSlice.h"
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

std::shared_ptr<ParseResult> parse(ParseContext& context) {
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
    context.header = parseJsonInput(context.headerText);
    json& header = context.header;
    const Members members = findMembers(header);
    context.method = takeString(required(header, members[kMethod], frame::keys::kMethod));
    context.id = takeString(required(header, members[kId], frame::keys::kId));
    if (const json* declared = members[kPayloadSize]; declared && declared->is_number()) {
        const int32_t size = toInt32(*declared);
        if (size != 0 && (size < 0 || static_cast<size_t>(size) != payloadSize)) {
            reportParseError(context, "Can not parse incoming message. 'payload_size' value is not equal to real "
                                      "payload size (" + std::to_string(size) + " != " +
                                          std::to_string(payloadSize) + ")");
        }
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
    auto response = std::make_shared<ZNHttpResponse>(IZNHttpResponse(), context.payload);
    response->statusCode = statusCode;
    response->status = std::move(statusText);
    response->headers = std::move(headers);
    result->response = std::move(response);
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
    ParseContext context;
    context.frame = frame ? std::move(frame) : std::make_shared<const std::vector<char>>();
    try {
        return parse(context);
    } catch (const exception&) {
        throw;
    } catch (const std::exception& error) {
        reportParseError(context, failure(error.what()));
    }
}

}  // namespace qrx::plexwire
