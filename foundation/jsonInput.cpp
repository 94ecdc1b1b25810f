#include "foundation/jsonInput.h"

#include <string>

namespace qrx {

bool jsonDepthWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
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
