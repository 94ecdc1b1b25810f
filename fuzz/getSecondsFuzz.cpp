// Feeds arbitrary texts to getSeconds: it never throws, and for texts short
// enough for std::regex it agrees with the duration patterns matched by the
// regular expressions themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>

#include "foundation/durations.h"
#include "fuzz/support/properties.h"

namespace {

// std::regex recurses per character; longer texts would only test its stack.
constexpr size_t kMaxOracleLength = 64;

// The whole seconds of the text by the two patterns: 0 when neither matches
// or a field or the total is beyond the 32-bit range.
int64_t expectedSeconds(const std::string& text) {
    static const std::regex noTime("^((?!T).)*$");
    static const std::regex date("P([[:d:]]+Y)?([[:d:]]+M)?([[:d:]]+D)?");
    static const std::regex dateTime(
        "P([[:d:]]+Y)?([[:d:]]+M)?([[:d:]]+D)?T([[:d:]]+H)?([[:d:]]+M)?([[:d:]]+S|[[:d:]]+\\.[[:d:]]+S)?");
    static const int64_t kUnitSeconds[] = {31557600, 2592000, 86400, 3600, 60, 1};
    std::smatch match;
    const bool dateOnly = std::regex_match(text, noTime);
    if (!std::regex_match(text, match, dateOnly ? date : dateTime)) return 0;
    int64_t total = 0;
    for (size_t group = 1; group < match.size(); ++group) {
        if (!match[group].matched) continue;
        const std::string field = match[group].str();
        // The digits before any fraction: truncation toward zero of a non-negative number.
        int64_t whole = 0;
        for (char c : field) {
            if (c < '0' || c > '9') break;
            whole = whole * 10 + (c - '0');
            if (whole > std::numeric_limits<int32_t>::max()) return 0;
        }
        total += whole * kUnitSeconds[group - 1];
    }
    return total > std::numeric_limits<int32_t>::max() ? 0 : total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int32_t seconds = qrx::getSeconds(text);
    qrx::fuzz::require(seconds >= 0, "a duration is never negative");
    if (size <= kMaxOracleLength) {
        qrx::fuzz::require(seconds == expectedSeconds(text), "getSeconds agrees with the duration patterns");
    }
    return 0;
}
