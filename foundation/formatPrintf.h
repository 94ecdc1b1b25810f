#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace qrx {

namespace details {

// One argument of formatPrintf, seen through the few questions the formatter asks.
class PrintfArgument {
public:
    template <typename T>
    explicit PrintfArgument(const T& value) {
        using Value = std::decay_t<T>;
        if constexpr (std::is_same_v<Value, char*> || std::is_same_v<Value, const char*>) {
            const char* chars = value;
            text_ = chars != nullptr ? std::string_view(chars) : std::string_view("(null)");
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            text_ = std::string_view(value);
        } else {
            value_ = &value;
            write_ = &writeValue<T>;
            if constexpr (std::is_integral_v<T>) integer_ = static_cast<long long>(value);
            arithmetic_ = std::is_arithmetic_v<T>;
        }
    }

    void write(std::ostream& out) const {
        if (text_) {
            out << *text_;
        } else {
            write_(out, value_);
        }
    }
    // The value of an integer argument; empty for any other type.
    const std::optional<long long>& integer() const { return integer_; }
    // The characters of a text argument; empty for any other type.
    const std::optional<std::string_view>& text() const { return text_; }
    bool arithmetic() const { return arithmetic_; }

private:
    template <typename T>
    static void writeValue(std::ostream& out, const void* value) {
        out << *static_cast<const T*>(value);
    }

    const void* value_ = nullptr;
    void (*write_)(std::ostream&, const void*) = nullptr;
    std::optional<long long> integer_;
    std::optional<std::string_view> text_;
    bool arithmetic_ = false;
};

std::string formatPrintf(std::string_view pattern, const PrintfArgument* arguments, std::size_t count);

}  // namespace details

// printf-style formatting through a string stream: the conversion letter only
// picks the stream's notation and each argument is written with its usual
// stream output, so a pointer is always written as one. Output stops at the
// first conversion that has no argument left.
template <typename... Args>
std::string formatPrintf(std::string_view pattern, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return details::formatPrintf(pattern, nullptr, 0);
    } else {
        const details::PrintfArgument arguments[] = {details::PrintfArgument(args)...};
        return details::formatPrintf(pattern, arguments, sizeof...(Args));
    }
}

}  // namespace qrx
