#pragma once

namespace qrx::testing {

// Whether a test defined in the given source file (its __FILE__) is to run in this
// process. A test program holds a whole folder's files, and runs one file's tests at
// a time under CTest; an environment registered for one file sets up only when that
// file's tests run.
bool runsTestsOf(const char* file);

}  // namespace qrx::testing
