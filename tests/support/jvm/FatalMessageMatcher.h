#pragma once

#include <gmock/gmock.h>

#include <string>

namespace qrx::testing {

// Matches the standard error of a process ended by a failed jni_loom check: the
// seven-line message, as the Android-log stand-in writes it under "jni_loom", from the
// given source file of the tree (its path from the repository root) (at the given line, or any when 0), with
// "Check failed: " and the condition, and a message matching the matcher.
::testing::Matcher<const std::string&> IsFatalMessage(const std::string& file, const std::string& condition,
                                                      ::testing::Matcher<const std::string&> message, int line = 0);

// Matches a text in which `first` occurs, and `second` after it.
::testing::Matcher<const std::string&> ContainsInOrder(const std::string& first, const std::string& second);

}  // namespace qrx::testing
