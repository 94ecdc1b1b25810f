#include "foundation/durations.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"

namespace qrx {
namespace {

enum Field { kYears, kMonths, kDays, kHours, kMinutes, kSeconds, kFieldCount };

constexpr std::array<int64_t, kFieldCount> kFieldSeconds = {31557600, 2592000, 86400, 3600, 60, 1};

using Fields = std::array<std::string_view, kFieldCount>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads "<digits><unit>" at pos into field when it is there; a seconds field may
// also be "<digits>.<digits>S". The unit letter is not part of the stored text.
void readField(std::string_view text, size_t& pos, char unit, std::string_view& field) {
    size_t end = pos;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end == pos) return;
    if (unit == 'S' && end < text.size() && text[end] == '.') {
        const size_t fractionStart = end + 1;
        size_t fractionEnd = fractionStart;
        while (fractionEnd < text.size() && isDigit(text[fractionEnd])) ++fractionEnd;
        if (fractionEnd == fractionStart) return;
        end = fractionEnd;
    }
    if (end == text.size() || text[end] != unit) return;
    field = text.substr(pos, end - pos);
    pos = end + 1;
}

// Matches the whole text against "P(\d+Y)?(\d+M)?(\d+D)?" when it has no "T",
// else against "P(\d+Y)?(\d+M)?(\d+D)?T(\d+H)?(\d+M)?(\d+S|\d+\.\d+S)?".
// Scanned by hand: std::regex recurses once per character and overflows the
// stack on long texts, and this text comes from the service.
bool matchDuration(std::string_view text, Fields& fields) {
    if (text.empty() || text[0] != 'P') return false;
    size_t pos = 1;
    readField(text, pos, 'Y', fields[kYears]);
    readField(text, pos, 'M', fields[kMonths]);
    readField(text, pos, 'D', fields[kDays]);
    if (text.find('T') == std::string_view::npos) return pos == text.size();
    if (pos == text.size() || text[pos] != 'T') return false;
    ++pos;
    readField(text, pos, 'H', fields[kHours]);
    readField(text, pos, 'M', fields[kMinutes]);
    readField(text, pos, 'S', fields[kSeconds]);
    return pos == text.size();
}

// The whole part of a decimal number; beyond the result's range it throws.
int64_t wholePart(std::string_view number) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (char c : number) {
        if (c == '.') break;
        value = value * 10 + (c - '0');
        if (value > kMax) throw std::out_of_range("duration field out of range");
    }
    return value;
}

}  // namespace

int32_t getSeconds(const std::string& duration) {
    int32_t result = 0;
    try {
        Fields fields;
        if (matchDuration(duration, fields)) {
            int64_t total = 0;
            for (size_t i = 0; i < kFieldCount; ++i) total += wholePart(fields[i]) * kFieldSeconds[i];
            if (total > std::numeric_limits<int32_t>::max()) throw std::out_of_range("duration out of range");
            result = static_cast<int32_t>(total);
        }
    } catch (const std::exception&) {
        ZLLogLine(logmodule::kChat, kVrtLogComponent, LogLevel::Error) << "invalid duration string";
        result = 0;
    }
    ZLLogLine(logmodule::kChat, kVrtLogComponent, LogLevel::Debug) << "getSeconds: got " << result;
    return result;
}

}  // namespace qrx
