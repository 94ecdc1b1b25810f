/*
 * Checks that expected<T> carries either a value or an exception, through construction, copying,
 * moving and assignment, and that reading a failure throws the stored exception. Failures come
 * from the static failure() with an exception_ptr, successes from a constructor; hasValue(),
 * value() and rethrowIfError() must then agree on which one is present. Ownership is checked with
 * one static counter shared by the Tracked objects, so those counts depend on the order of the
 * statements before them.
 */
#include "foundation/expected.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace qrx {
namespace {

// Counts live objects, so that copies, moves and destruction of either alternative show.
struct Tracked {
    static int alive;
    std::string text;
    explicit Tracked(std::string t) : text(std::move(t)) { ++alive; }
    Tracked(const Tracked& other) : text(other.text) { ++alive; }
    Tracked(Tracked&& other) noexcept : text(std::move(other.text)) { ++alive; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --alive; }
};
int Tracked::alive = 0;

TEST(Expected, CopiesMovesAndDestroysWhicheverAlternativeIsPresent) {
    {
        expected<Tracked> value(Tracked("v"));
        expected<Tracked> error = expected<Tracked>::failure(std::make_exception_ptr(std::runtime_error("e")));
        // The temporary Tracked died at the end of its statement and the failure holds none, so
        // one is left.
        EXPECT_EQ(Tracked::alive, 1);

        expected<Tracked> copy(value);
        expected<Tracked> moved(std::move(copy));
        // A moved-from expected still holds its Tracked, only with its text taken, so value, copy
        // and moved make three.
        EXPECT_EQ(Tracked::alive, 3);
        EXPECT_EQ(moved.value().text, "v");

        moved = error;  // a value replaced by an error is destroyed
        EXPECT_EQ(Tracked::alive, 2);
        EXPECT_FALSE(moved.hasValue());
        error = value;  // and the other way round
        EXPECT_EQ(Tracked::alive, 3);
        EXPECT_EQ(error.value().text, "v");
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(Expected, TakingTheValueOfAnErrorRaisesIt) {
    const auto failed = expected<int>::failure(std::make_exception_ptr(std::out_of_range("far")));
    EXPECT_FALSE(failed.hasValue());
    EXPECT_THROW(failed.rethrowIfError(), std::out_of_range);
    EXPECT_THROW(failed.value(), std::out_of_range);

    const expected<int> fine(3);
    EXPECT_NO_THROW(fine.rethrowIfError());
    EXPECT_EQ(fine.value(), 3);
}

TEST(Expected, AnEmptyExceptionPointerRaisesARuntimeError) {
    const auto check = [](const auto& empty) {
        try {
            empty.rethrowIfError();
            ADD_FAILURE() << "nothing raised";
        } catch (const std::runtime_error& error) {
            // std::rethrow_exception must not be given a null pointer, so a substitute error with
            // this text is expected instead.
            EXPECT_STREQ(error.what(), "Empty exception_ptr!");
        }
    };
    check(expected<int>::failure(nullptr));
    check(expected<void>::failure(nullptr));
}

TEST(Expected, VoidHoldsOnlyTheOutcome) {
    expected<void> done;
    EXPECT_TRUE(done.hasValue());
    EXPECT_NO_THROW(done.value());
    expected<void> failed = expected<void>::failure(std::make_exception_ptr(std::logic_error("no")));
    EXPECT_FALSE(failed.hasValue());
    EXPECT_THROW(failed.value(), std::logic_error);
}

}  // namespace
}  // namespace qrx
