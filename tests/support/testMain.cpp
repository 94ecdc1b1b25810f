// The main of every test program. A program holds the tests of a whole folder (one
// link instead of one per file); CTest still runs each file's tests in a process of
// their own, with --qrx_unit=<Name>Test for the tests defined in <Name>Test.cpp, so
// that a file sees no state another file's tests left behind and only the
// environments it registers itself (see FileEnvironment.h).
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUnitFlag[] = "--qrx_unit=";

// "tests/foundation/ZUriTest.cpp" -> "ZUriTest"; empty unless a *Test.cpp file.
std::string unitOf(const char* file) {
    std::string name(file);
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::string suffix = "Test.cpp";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return "";
    }
    return name.substr(0, name.size() - 4);
}

// Leaves out every test outside the unit, whatever filter was given (a death
// test's child gets its own filter and the same arguments). False if the
// unit defines no test, or a test lives where no unit runs it.
bool restrictTo(const std::string& unit) {
    const auto& all = *::testing::UnitTest::GetInstance();
    std::string others;
    bool found = false;
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const auto& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const auto& test = *suite.GetTestInfo(j);
            const std::string testUnit = unitOf(test.file());
            if (testUnit.empty()) {
                std::fprintf(stderr, "%s.%s is defined in %s; tests belong in *Test.cpp files\n", suite.name(),
                             test.name(), test.file());
                return false;
            }
            if (testUnit == unit) {
                found = true;
                continue;
            }
            if (!others.empty()) others += ':';
            others += std::string(suite.name()) + "." + test.name();
        }
    }
    if (!found) {
        std::fprintf(stderr, "no tests of %s.cpp in this program\n", unit.c_str());
        return false;
    }
    if (!others.empty()) {
        std::string filter = GTEST_FLAG_GET(filter);
        filter += (filter.find('-') == std::string::npos ? "-" : ":") + others;
        GTEST_FLAG_SET(filter, filter);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kUnitFlag, sizeof(kUnitFlag) - 1) == 0 && !restrictTo(argv[i] + sizeof(kUnitFlag) - 1)) {
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
