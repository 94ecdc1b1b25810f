/*
 * Builds two string matchers for the output of a process that died: one for the exact layout of a
 * fatal check message, one for two texts in order. The first walks the output from left to right,
 * from the head with the file name to the line number, the condition, the message and the closing
 * mark, and each step starts where the one before ended. The first step that does not fit explains
 * itself to the listener and ends the match. File names are made to look like the compiler's own
 * before they are compared.
 */
#include "tests/support/jvm/FatalMessageMatcher.h"

#include <cctype>

namespace qrx::testing {

namespace {

class FatalMessageMatcher : public ::testing::MatcherInterface<const std::string&> {
public:
    FatalMessageMatcher(std::string file, std::string condition, ::testing::Matcher<const std::string&> message,
                        int line)
        : file_(std::move(file)), condition_(std::move(condition)), message_(std::move(message)), line_(line) {}

    bool MatchAndExplain(const std::string& output, ::testing::MatchResultListener* listener) const override {
        // Two empty lines, "#", the place, the condition, the message, "#"; then the
        // stand-in's own line end.
        const std::string head = "E/jni_loom: \n\n#\n# Fatal error in " + file_ + ", line ";
        // Other output may come before the head, but only the first message from this file is
        // looked at.
        size_t at = output.find(head);
        if (at == std::string::npos) {
            *listener << "has no fatal message from " << file_;
            return false;
        }
        at += head.size();
        size_t digits = at;
        while (digits < output.size() && std::isdigit(static_cast<unsigned char>(output[digits]))) ++digits;
        // No digit after ", line " is a mismatch, and it must be caught here because std::stoi
        // throws on an empty string.
        if (digits == at) {
            *listener << "has no line number";
            return false;
        }
        const int line = std::stoi(output.substr(at, digits - at));
        // A wanted line of 0 accepts any line.
        if (line_ != 0 && line != line_) {
            *listener << "is from line " << line;
            return false;
        }
        // Starts with the line break, so the condition line must follow the last digit directly.
        // For the condition "x > 0" this is a line "# Check failed: x > 0" and then the "# "
        // before the message.
        const std::string condition = "\n# Check failed: " + condition_ + "\n# ";
        if (output.compare(digits, condition.size(), condition) != 0) {
            *listener << "has the condition line \"" << output.substr(digits, output.find('\n', digits + 1) - digits)
                      << "\"";
            return false;
        }
        const size_t messageAt = digits + condition.size();
        // The first closing mark after the condition ends the message; output after it is ignored.
        const size_t end = output.find("\n#\n\n", messageAt);
        if (end == std::string::npos) {
            *listener << "does not end with \"#\" and a line end";
            return false;
        }
        const std::string message = output.substr(messageAt, end - messageAt);
        // The message must fit on one line. The caller's matcher sees only its text, without the
        // "# " before it.
        if (message.find('\n') != std::string::npos || !message_.Matches(message)) {
            *listener << "has the message \"" << message << "\"";
            return false;
        }
        return true;
    }

    void DescribeTo(std::ostream* os) const override {
        *os << "is the fatal message from " << file_ << (line_ ? ", line " + std::to_string(line_) : std::string())
            << " of the check \"" << condition_ << "\" with a message that ";
        message_.DescribeTo(os);
    }

private:
    std::string file_;
    std::string condition_;
    ::testing::Matcher<const std::string&> message_;
    int line_;
};

class InOrderMatcher : public ::testing::MatcherInterface<const std::string&> {
public:
    InOrderMatcher(std::string first, std::string second) : first_(std::move(first)), second_(std::move(second)) {}

    // The second text is looked for behind the end of the first, so they may not overlap: "ab" and
    // "bc" are not found in "abc", but are in "abbc". Taking the earliest place of the first
    // leaves the most text to search.
    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener*) const override {
        const size_t at = text.find(first_);
        return at != std::string::npos && text.find(second_, at + first_.size()) != std::string::npos;
    }

    void DescribeTo(std::ostream* os) const override {
        *os << "contains \"" << first_ << "\" and after it \"" << second_ << "\"";
    }

private:
    std::string first_;
    std::string second_;
};

}  // namespace

// Turns a path from the repository root into the form the compiler uses in __FILE__, by taking the
// root from this file's own name. With "/src/tests/support/jvm/FatalMessageMatcher.cpp" the root
// is "/src/", and "a/b.cpp" becomes "/src/a/b.cpp". The constant below must change when this file
// moves, or paths come back unchanged.
std::string sourcePath(const std::string& relative) {
    // Sources are named absolutely, or relative to the build directory when a compiler
    // cache rewrites the paths below its base directory; this file is named alike.
    static const std::string kThisFile = "tests/support/jvm/FatalMessageMatcher.cpp";
    const std::string self = __FILE__;
    // The size is compared first, as the subtraction after it would wrap around for a shorter
    // name.
    if (self.size() < kThisFile.size() || self.compare(self.size() - kThisFile.size(), kThisFile.size(), kThisFile) != 0) {
        return relative;
    }
    return self.substr(0, self.size() - kThisFile.size()) + relative;
}

::testing::Matcher<const std::string&> IsFatalMessage(const std::string& file, const std::string& condition,
                                                      ::testing::Matcher<const std::string&> message, int line) {
    // The returned matcher takes ownership of the new object.
    return ::testing::MakeMatcher(new FatalMessageMatcher(sourcePath(file), condition, std::move(message), line));
}

::testing::Matcher<const std::string&> ContainsInOrder(const std::string& first, const std::string& second) {
    return ::testing::MakeMatcher(new InOrderMatcher(first, second));
}

}  // namespace qrx::testing
