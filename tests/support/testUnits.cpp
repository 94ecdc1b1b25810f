/*
 * Finds out whether a source file has a test to run by walking the tests registered with gtest.
 */
#include "tests/support/testUnits.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qrx::testing {

bool runsTestsOf(const char* file) {
    const auto& all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const auto& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const auto& test = *suite.GetTestInfo(j);
            // gtest sets should_run() inside RUN_ALL_TESTS, before environments are set up, so an
            // earlier call finds nothing.
            if (test.should_run() && std::strcmp(test.file(), file) == 0) return true;
        }
    }
    return false;
}

}  // namespace qrx::testing
