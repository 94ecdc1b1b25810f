/*
 * Compares the strings formatPrintf builds from printf-style formats with the text wanted for
 * each. Most checks sit in one table of result and expectation, filled completely before a loop
 * compares the pairs. Two further tests cover state carried between conversions and a format that
 * joins a number, an address and a name. Expected addresses are made at run time by pointerText,
 * since they change from run to run.
 */
#include "foundation/formatPrintf.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qrx {
namespace {

// How a stream prints a pointer is left to the library, so the expectation uses the same operator
// instead of a fixed format.
std::string pointerText(const void* pointer) {
    std::ostringstream out;
    out << pointer;
    return out.str();
}

TEST(FormatPrintf, ConversionsAndFlags) {
    const int local = 0;
    const void* pointer = &local;
    const std::string text = "abcdef";
    // Some rows need a second look. In "[%05d]" with -42 the zeros go between sign and digits,
    // giving -0042, while a '-' flag cancels the zero fill. A '*' takes its width or precision
    // from the arguments first: "%*d" with only 4 uses it up as the width, so nothing is left to
    // print and the result is empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {formatPrintf("plain text"), "plain text"},
        {formatPrintf("100%%"), "100%"},
        {formatPrintf("%d", 42), "42"},
        {formatPrintf("%i", -7), "-7"},
        {formatPrintf("%u", 7u), "7"},
        {formatPrintf("%ld %lld %hd %zu %jd %td", 1L, 2LL, static_cast<short>(3), std::size_t{4}, 5, 6), "1 2 3 4 5 6"},
        {formatPrintf("[%5d]", 42), "[   42]"},
        {formatPrintf("[%-5d]", 42), "[42   ]"},
        {formatPrintf("[%05d]", -42), "[-0042]"},
        {formatPrintf("[%-05d]", 42), "[42   ]"},
        {formatPrintf("%+d", 5), "+5"},
        {formatPrintf("[% d]", 5), "[ 5]"},
        {formatPrintf("[% d]", -5), "[-5]"},
        {formatPrintf("[% 4d]", 5), "[   5]"},
        {formatPrintf("%x", 255), "ff"},
        {formatPrintf("%X", 255), "FF"},
        {formatPrintf("%#x", 255), "0xff"},
        {formatPrintf("%o", 8), "10"},
        {formatPrintf("%#o", 8), "010"},
        {formatPrintf("%f", 1.5), "1.500000"},
        {formatPrintf("%.2f", 3.14159), "3.14"},
        {formatPrintf("%8.3f|", 2.5), "   2.500|"},
        {formatPrintf("%e", 12345.678), "1.234568e+04"},
        {formatPrintf("%E", 12345.678), "1.234568E+04"},
        {formatPrintf("%g", 0.0001), "0.0001"},
        {formatPrintf("%G", 1e-10), "1E-10"},
        {formatPrintf("%#.0f", 3.0), "3."},
        {formatPrintf("%*d", 4, 7), "   7"},
        {formatPrintf("%-*d|", 3, 7), "7  |"},
        {formatPrintf("%.*s", 2, "abcdef"), "ab"},
        {formatPrintf("%.3s", text), "abc"},
        {formatPrintf("%s", text), "abcdef"},
        {formatPrintf("%s|%s", "lit", std::string_view("view")), "lit|view"},
        {formatPrintf("[%6s]", "ab"), "[    ab]"},
        {formatPrintf("%c", 65), "A"},
        {formatPrintf("%c", 'z'), "z"},
        // The letter only picks the notation: every argument keeps its usual stream output.
        {formatPrintf("%s", 42), "42"},
        {formatPrintf("%d", 2.5), "2.5"},
        {formatPrintf("%d", "text"), "text"},
        {formatPrintf("%d", pointer), pointerText(pointer)},
        {formatPrintf("%x", pointer), pointerText(pointer)},
        {formatPrintf("%p", pointer), pointerText(pointer)},
        {formatPrintf("%d@%x%s", 3, pointer, "abc"), "3@" + pointerText(pointer) + "abc"},
        // Output stops at the first conversion without an argument.
        {formatPrintf("%d and %d done", 1), "1 and "},
        {formatPrintf("%*d", 4), ""},
        // Extra arguments are ignored.
        {formatPrintf("%d", 1, 2), "1"},
        // Unknown or unfinished conversions are copied as they stand.
        {formatPrintf("%q %d", 1), "%q 1"},
        {formatPrintf("50%", 1), "50%"},
        {formatPrintf("%s", static_cast<const char*>(nullptr)), "(null)"},
    };
    // The index counts table rows from 0, so "case 8" is the "[%05d]" row. EXPECT lets the
    // remaining rows run after a mismatch.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;
    }
}

// Here 1.0 becomes 00001.00 by zero fill to eight places, the hexadecimal of %x must not turn the
// next 255 into ff, and the last %f is back at six decimals.
TEST(FormatPrintf, EveryConversionStartsFromTheDefaults) {
    // Width, fill, notation and precision of one conversion do not leak into the next.
    EXPECT_EQ(formatPrintf("%08.2f %x %d %f", 1.0, 255, 255, 0.5), "00001.00 ff 255 0.500000");
}

TEST(FormatPrintf, WorkerTextOfThreadNames) {
    int object = 0;
    const std::string address = pointerText(&object);
    // The format has no '#', so the 0x has to come from the pointer's own stream output. rfind
    // with position 0 matches only at the start.
    ASSERT_EQ(address.rfind("0x", 0), 0u);
    EXPECT_EQ(formatPrintf("%d@%x%s", 0, static_cast<const void*>(&object), std::string()), "0@" + address);
    EXPECT_EQ(formatPrintf("%d@%x%s", 12, &object, std::string("pool")), "12@" + address + "pool");
}

}  // namespace
}  // namespace qrx
