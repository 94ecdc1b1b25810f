/*
 * Carries the outcome of an operation as either a value or an error, so that a failure can be
 * passed along and raised later. In the general template both share one union and hasValue_ tells
 * which of them is alive; constructors, assignments and destructor build and end that member by
 * hand. The form for void has no value to store and keeps its error as an ordinary member. Reading
 * a value goes through rethrowIfError(), which turns a stored error back into an exception.
 */
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qrx {

inline constexpr const char kEmptyExceptionPtrMessage[] = "Empty exception_ptr!";

namespace details {
// std::rethrow_exception must not be given a null pointer, so an empty error is replaced by a
// runtime_error of its own.
template <typename E>
[[noreturn]] void rethrowError(const E& error) {
    if (!error) throw std::runtime_error(kEmptyExceptionPtrMessage);
    std::rethrow_exception(error);
}
}  // namespace details

// Either a value or an error (an exception pointer throughout this library).
template <typename T, typename E = std::exception_ptr>
class expected {
public:
    // A union does not construct its members, so placement new starts the life of value_.
    expected(const T& value) : hasValue_(true) { new (&value_) T(value); }
    expected(T&& value) : hasValue_(true) { new (&value_) T(std::move(value)); }

    static expected success(T value) { return expected(std::move(value)); }
    static expected failure(E error) { return expected(ErrorTag{}, std::move(error)); }

    expected(const expected& other) : hasValue_(other.hasValue_) {
        if (hasValue_) {
            new (&value_) T(other.value_);
        } else {
            new (&error_) E(other.error_);
        }
    }
    // The source keeps its hasValue_ and a moved-from member, which its own destructor still ends.
    expected(expected&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : hasValue_(other.hasValue_) {
        if (hasValue_) {
            new (&value_) T(std::move(other.value_));
        } else {
            new (&error_) E(std::move(other.error_));
        }
    }
    expected& operator=(const expected& other) {
        if (this != &other) {
            // Copied before destroy(), so a copy constructor that throws leaves the old content in
            // place.
            expected copy(other);
            destroy();
            construct(std::move(copy));
        }
        return *this;
    }
    expected& operator=(expected&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        // Without this test a self-move would destroy the content it is about to move from.
        if (this != &other) {
            destroy();
            construct(std::move(other));
        }
        return *this;
    }
    ~expected() { destroy(); }

    bool hasValue() const { return hasValue_; }
    explicit operator bool() const { return hasValue_; }

    // Raises the stored error; "Empty exception_ptr!" for an empty one.
    void rethrowIfError() const {
        if (!hasValue_) details::rethrowError(error_);
    }
    // The value, or the stored error raised.
    T& value() & {
        rethrowIfError();
        return value_;
    }
    const T& value() const& {
        rethrowIfError();
        return value_;
    }
    // The reference points into this object, so take the value out before a temporary expected
    // ends.
    T&& value() && {
        rethrowIfError();
        return std::move(value_);
    }
    // Only meaningful without a value.
    const E& error() const { return error_; }

private:
    // Keeps the error constructor apart from the value constructors even when T and E are the same
    // type.
    struct ErrorTag {};
    expected(ErrorTag, E error) : hasValue_(false) { new (&error_) E(std::move(error)); }

    void construct(expected&& other) {
        hasValue_ = other.hasValue_;
        if (hasValue_) {
            new (&value_) T(std::move(other.value_));
        } else {
            new (&error_) E(std::move(other.error_));
        }
    }
    // Leaves hasValue_ as it was and no member alive; an assignment must call construct() next.
    void destroy() {
        if (hasValue_) {
            value_.~T();
        } else {
            error_.~E();
        }
    }

    bool hasValue_;
    union {
        T value_;
        E error_;
    };
};

template <typename E>
class expected<void, E> {
public:
    expected() = default;

    static expected success() { return expected(); }
    static expected failure(E error) {
        expected result;
        // This flag alone marks the failure, so an empty exception pointer still counts as an
        // error.
        result.hasValue_ = false;
        result.error_ = std::move(error);
        return result;
    }

    bool hasValue() const { return hasValue_; }
    explicit operator bool() const { return hasValue_; }
    void rethrowIfError() const {
        if (!hasValue_) details::rethrowError(error_);
    }
    void value() const { rethrowIfError(); }
    const E& error() const { return error_; }

private:
    bool hasValue_ = true;
    E error_{};
};

}  // namespace qrx
