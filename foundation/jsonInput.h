#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

// Reading JSON that comes from outside the process: frames, pushed messages,
// service replies and Java's results. Every such text goes through parseJsonInput,
// and every integer taken from it through jsonInteger, so that a hostile or
// broken peer can neither exhaust a stack nor slip a wrapped number past a check.
namespace qrx {

// Deeper documents are refused before they are parsed: the library's parser
// copes, but every recursive walk over the value (copies, dumps, diffs) does not.
constexpr std::size_t kMaxJsonDepth = 256;

// True when no array or object in the text nests deeper than the limit. Only
// counts brackets outside strings; does not validate the text.
bool jsonDepthWithin(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The parse of text. A text that is not JSON, or nests deeper than kMaxJsonDepth,
// raises nlohmann::json::parse_error, so readers keep their single catch.
nlohmann::json parseJsonInput(std::string_view text);

// A JSON integer (or a floating value truncated toward zero, or a boolean as 0
// or 1) as Int. A value outside Int's range raises nlohmann::json::out_of_range
// (id 406); any other type raises nlohmann::json::type_error (id 302). Never
// wraps, never saturates, never converts out of range.
template <typename Int>
Int jsonInteger(const nlohmann::json& value) {
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>, "an integer type");
    using Limits = std::numeric_limits<Int>;
    const auto outOfRange = [] {
        return nlohmann::json::out_of_range::create(406, "number out of the integer range", nullptr);
    };
    if (value.is_number_unsigned()) {
        const auto number = value.get<nlohmann::json::number_unsigned_t>();
        if (number > static_cast<std::make_unsigned_t<Int>>(Limits::max())) throw outOfRange();
        return static_cast<Int>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<nlohmann::json::number_integer_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            if (number < 0 || static_cast<std::uint64_t>(number) > Limits::max()) throw outOfRange();
        } else {
            if (number < Limits::min() || number > Limits::max()) throw outOfRange();
        }
        return static_cast<Int>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // min() is zero or minus a power of two and max() + 1 a power of two: both exact
        // in a double, unlike max() itself for 64-bit types.
        constexpr double kLow = static_cast<double>(Limits::min());
        constexpr double kHigh = (static_cast<double>(Limits::max() / 2 + 1)) * 2.0;
        // Truncation toward zero keeps values in (kLow - 1, kLow] inside the range.
        if (!((number > kLow - 1.0 || number >= kLow) && number < kHigh)) throw outOfRange();
        return static_cast<Int>(number);
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                             nullptr);
}

}  // namespace qrx
