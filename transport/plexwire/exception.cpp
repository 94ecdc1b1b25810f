#include "transport/plexwire/exception.h"

#include <cstdio>
#include <string_view>

#include <boost/exception/get_error_info.hpp>

namespace qrx::plexwire {

namespace {

// The longest header line a frame can sensibly have: "PLEXWIRE V3.0 " and a
// 32-bit size. A longer first line is not a header line but content.
constexpr size_t kMaxShownHeaderLine = 32;

// The JSON library appends the token it failed on, which may be a whole string
// of the header, as "; last read: '<token>'"; what follows it cannot be told
// apart from the token, so the message is cut there.
std::string withoutQuotedInput(const std::string& message) {
    const size_t start = message.find("; last read: '");
    return start == std::string::npos ? message : message.substr(0, start);
}

// The bytes before the first CR, when there is one and the line is short;
// bytes that are not printable ASCII are written as \xNN.
std::string shownHeaderLine(std::string_view frame) {
    const size_t cr = frame.find('\r');
    if (cr == std::string_view::npos || cr > kMaxShownHeaderLine) return {};
    std::string line;
    for (const char c : frame.substr(0, cr)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            line += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        }
    }
    return line;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, Error error) {
    return stream << static_cast<int32_t>(error);
}

const char* exception::what() const noexcept {
    const std::string* message = boost::get_error_info<PlexwireMessageInfo>(*this);
    return message ? message->c_str() : "qrx::plexwire::exception";
}

std::string to_string(const FailedFrame& frame) {
    if (!frame.bytes) return "no frame";
    std::string text = "frame of " + std::to_string(frame.bytes->size()) + " bytes";
    const std::string line = shownHeaderLine(std::string_view(frame.bytes->data(), frame.bytes->size()));
    if (!line.empty()) text += ", header line \"" + line + "\"";
    return text;
}

std::string describeForLog(const exception& error) {
    std::string text = withoutQuotedInput(error.what());
    if (const Error* code = boost::get_error_info<PlexwireCodeInfo>(error)) {
        text += " [code " + std::to_string(static_cast<int32_t>(*code));
    } else {
        text += " [no code";
    }
    if (const FailedFrame* frame = boost::get_error_info<PlexwireParseInfo>(error)) text += ", " + to_string(*frame);
    text += "]";
    return text;
}

}  // namespace qrx::plexwire
