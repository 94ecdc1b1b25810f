#include "foundation/jsonInput.h"

#include <cstring>
#include <string>

namespace qrx {

bool jsonDepthWithin(std::string_view text, std::size_t limit) {
    // Each level opens with a byte of its own: a text no longer than the limit
    // cannot nest deeper, so a short text (a small frame header) needs no scan.
    if (text.size() <= limit) return true;

    const char* at = text.data();
    const char* const end = at + text.size();
    std::size_t depth = 0;
    while (at < end) {
        switch (*at++) {
            case '"':
                // Most of a document is strings: jump from quote to quote, and take
                // one preceded by an odd run of backslashes as part of the string.
                for (;;) {
                    const void* quote = std::memchr(at, '"', static_cast<std::size_t>(end - at));
                    if (!quote) return true;
                    const char* close = static_cast<const char*>(quote);
                    const char* run = close;
                    while (run > at && run[-1] == '\\') --run;
                    at = close + 1;
                    if ((close - run) % 2 == 0) break;
                }
                break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

nlohmann::json parseJsonInput(std::string_view text) {
    if (!jsonDepthWithin(text)) {
        throw nlohmann::json::parse_error::create(
            101, 0, "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::out_of_range& e) {
        // A number beyond a double (such as 1e999) is the parser's range error;
        // to a reader it is just a text that does not parse.
        throw nlohmann::json::parse_error::create(101, 0, e.what(), nullptr);
    }
}

}  // namespace qrx
