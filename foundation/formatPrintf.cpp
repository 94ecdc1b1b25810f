/*
 * Builds the output in one pass over the pattern: literal text is copied, and each conversion is
 * parsed in the order flags, width, precision, length letters and conversion letter, then written
 * through a string stream set up to match. Two cursors only move forward, one in the pattern and
 * one in the arguments, and a "*" takes its number from the same arguments just before the value
 * it applies to. When arguments run out, the text built so far is returned.
 */
#include "foundation/formatPrintf.h"

#include <sstream>

namespace qrx::details {

namespace {

constexpr std::string_view kFlags = "-0#+ ";
// Skipped without effect, since each PrintfArgument already knows the type of its value: "%lld"
// and "%d" write the same.
constexpr std::string_view kLengthLetters = "hlLjzt";
constexpr std::string_view kConversions = "diuoxXpeEfFgGcs";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int readNumber(std::string_view pattern, std::size_t& at) {
    int number = 0;
    while (at < pattern.size() && isDigit(pattern[at])) {
        // Stops growing at six digits so that int cannot overflow, while the remaining digits are
        // still consumed: "1234567" gives 123456. Without digits the result is 0, so "%.f" means
        // precision 0.
        if (number < 100000) number = number * 10 + (pattern[at] - '0');
        ++at;
    }
    return number;
}

std::ios_base::fmtflags notationOf(char conversion) {
    switch (conversion) {
        case 'o':
            return std::ios_base::oct;
        case 'x':
        case 'p':
            return std::ios_base::hex;
        case 'X':
            return std::ios_base::hex | std::ios_base::uppercase;
        case 'e':
            return std::ios_base::scientific;
        case 'E':
            return std::ios_base::scientific | std::ios_base::uppercase;
        case 'f':
            return std::ios_base::fixed;
        case 'F':
            return std::ios_base::fixed | std::ios_base::uppercase;
        case 'G':
            return std::ios_base::uppercase;
        default:
            // Sets no floating-point notation, which leaves "g" with the stream's own choice
            // between fixed and scientific.
            return std::ios_base::dec;
    }
}

}  // namespace

std::string formatPrintf(std::string_view pattern, const PrintfArgument* arguments, std::size_t count) {
    std::string out;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t percent = pattern.find('%', at);
        // Without a further "%", the count is larger than what is left and substr cuts it to the
        // rest of the pattern.
        out.append(pattern.substr(at, percent - at));
        if (percent == std::string_view::npos) break;
        at = percent + 1;
        if (at < pattern.size() && pattern[at] == '%') {
            out.push_back('%');
            ++at;
            continue;
        }

        bool left = false, zero = false, alternate = false, plus = false, blank = false;
        // Flags come in any order and may repeat. A leading 0 is taken here and not as part of the
        // width, so "%05d" has width 5.
        for (; at < pattern.size() && kFlags.find(pattern[at]) != std::string_view::npos; ++at) {
            switch (pattern[at]) {
                case '-':
                    left = true;
                    break;
                case '0':
                    zero = true;
                    break;
                case '#':
                    alternate = true;
                    break;
                case '+':
                    plus = true;
                    break;
                default:
                    blank = true;
                    break;
            }
        }
        int width = 0;
        if (at < pattern.size() && pattern[at] == '*') {
            ++at;
            if (next >= count) return out;
            width = static_cast<int>(arguments[next++].integer().value_or(0));
            // A negative "*" width means left alignment: -8 acts like "%-8d".
            if (width < 0) {
                left = true;
                width = -width;
            }
        } else {
            width = readNumber(pattern, at);
        }
        // -1 stands for no precision, and a negative or non-integer "*" argument also leaves it
        // unset.
        int precision = -1;
        if (at < pattern.size() && pattern[at] == '.') {
            ++at;
            if (at < pattern.size() && pattern[at] == '*') {
                ++at;
                if (next >= count) return out;
                precision = static_cast<int>(arguments[next++].integer().value_or(-1));
            } else {
                precision = readNumber(pattern, at);
            }
        }
        while (at < pattern.size() && kLengthLetters.find(pattern[at]) != std::string_view::npos) ++at;

        // An incomplete or unknown conversion is copied as it stands.
        if (at >= pattern.size()) {
            out.append(pattern.substr(percent));
            break;
        }
        const char conversion = pattern[at++];
        if (kConversions.find(conversion) == std::string_view::npos) {
            // Takes no value argument, though a "*" inside the copied text has already used up its
            // own.
            out.append(pattern.substr(percent, at - percent));
            continue;
        }
        if (next >= count) break;
        const PrintfArgument& argument = arguments[next++];

        // A new stream for each conversion, so no flag, fill or precision carries over to the
        // next.
        std::ostringstream field;
        std::ios_base::fmtflags flags = notationOf(conversion);
        // Left alignment wins over zero padding. Otherwise internal puts the zeros between sign
        // and digits: "%05d" with -42 gives "-0042".
        if (left) {
            flags |= std::ios_base::left;
        } else if (zero) {
            flags |= std::ios_base::internal;
            field.fill('0');
        }
        if (alternate) flags |= std::ios_base::showbase | std::ios_base::showpoint;
        if (plus || blank) flags |= std::ios_base::showpos;
        field.flags(flags);
        // Holds for the next formatted output only, so a type whose operator<< writes several
        // pieces has just the first one padded.
        field.width(width);
        if (precision >= 0) field.precision(precision);

        // An integer would print as a number, so the cast makes 65 come out as "A".
        if (conversion == 'c' && argument.integer()) {
            field << static_cast<char>(*argument.integer());
        } else if (conversion == 's' && precision >= 0 && argument.text()) {
            // A stream's precision does not shorten text, so it is cut here, counted in bytes:
            // "%.3s" with "abcdef" gives "abc".
            field << argument.text()->substr(0, static_cast<std::size_t>(precision));
        } else {
            argument.write(field);
        }

        std::string text = field.str();
        // Streams have no blank-for-plus notation, so showpos writes "+42" and the sign is then
        // swapped to give " 42". The arithmetic test protects a "+" inside a text argument.
        if (blank && !plus && argument.arithmetic()) {
            const std::size_t sign = text.find('+');
            if (sign != std::string::npos) text[sign] = ' ';
        }
        out.append(text);
    }
    // Arguments left over after the last conversion are ignored.
    return out;
}

}  // namespace qrx::details
