#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

namespace qrx::plexwire {

enum class Error : int32_t {
    ParseError = 10,
};

std::ostream& operator<<(std::ostream& stream, Error error);

struct tag_plexwire_message_xcp_info;
struct tag_plexwire_code_xcp_info;
struct tag_plexwire_parse_xcp_info;

using PlexwireMessageInfo = boost::error_info<tag_plexwire_message_xcp_info, std::string>;
using PlexwireCodeInfo = boost::error_info<tag_plexwire_code_xcp_info, Error>;

// The frame that failed to parse: the received buffer itself, shared rather
// than copied, so that a malformed frame of many megabytes is not doubled by
// its error.
struct FailedFrame {
    std::shared_ptr<const std::vector<char>> bytes;
};
// How diagnostics show the frame: its size and a short header line, never its
// JSON header or payload, which are the user's content.
std::string to_string(const FailedFrame& frame);

using PlexwireParseInfo = boost::error_info<tag_plexwire_parse_xcp_info, FailedFrame>;

// A transport failure carrying its message, its code and, for a parse failure,
// the frame that failed; boost::diagnostic_information shows all of them (the
// frame as to_string shows it).
class exception : public virtual boost::exception, public virtual std::exception {
public:
    // The message info, so that a plain std::exception handler sees it too.
    const char* what() const noexcept override;
};

// What a log line may show of a failure: its message without the text that the
// JSON library quotes from the input, its code, and of the frame only its size
// and a short header line. The frame's JSON header and payload are the user's
// content and never appear.
std::string describeForLog(const exception& error);

}  // namespace qrx::plexwire
