/*
 * Converts fixed-length UTC texts to epoch seconds and reads the steady clock. A text passes the
 * suffix, length and separator checks before the stream parser sees it, and each refusal logs a
 * warning and returns an empty result. The parsed fields then go through plain calendar
 * arithmetic, so the local time zone plays no part.
 */
#include "foundation/timestamps.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "foundation/ZLLogLine.h"

namespace qrx {
namespace {

constexpr char kComponent[] = "ParseTimestamp";
constexpr std::size_t kSecondsLength = 19;       // YYYY-MM-DDTHH:MM:SS
constexpr std::size_t kMillisecondsLength = 23;  // and ".sss"

ZLLogLine warning() { return ZLLogLine(logmodule::kTessel, kComponent, LogLevel::Warning); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, in
// 64-bit arithmetic: timegm would answer a 32-bit time_t on 32-bit Android.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so the leap day falls last and January and February belong to
    // the year before: 1970-01-01 becomes year 1969, era 4, year of era 369, day of year 306,
    // which gives 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first: -1 gives era -1 and
    // year of era 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

optional<int64_t> ParseTimestamp(const std::string& text) {
    if (text.empty() || text.back() != 'Z') {
        warning() << "Expect 'Z' postfix (UTC time): '" << text << "'";
        return {};
    }
    std::string local = text.substr(0, text.size() - 1);
    if (local.size() == kMillisecondsLength) {
        if (local[kSecondsLength] != '.') {
            warning() << "Milliseconds separator not found: '" << local << "'";
            return {};
        }
        local.resize(kSecondsLength);
    } else if (local.size() != kSecondsLength) {
        warning() << "Unsupported length: " << local.size() << " '" << local << "'";
        return {};
    }
    std::tm parts{};
    std::istringstream stream(local);
    // A new stream takes the global locale, which the host program may have changed.
    stream.imbue(std::locale::classic());
    stream >> std::get_time(&parts, "%Y-%m-%dT%T");
    if (stream.fail()) {
        warning() << "Parsing failed: '" << local << "'";
        return {};
    }
    const int64_t days = daysFromCivil(int64_t{parts.tm_year} + 1900, int64_t{parts.tm_mon} + 1, parts.tm_mday);
    return days * 86400 + int64_t{parts.tm_hour} * 3600 + int64_t{parts.tm_min} * 60 + parts.tm_sec;
}

int64_t steadyClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace qrx
