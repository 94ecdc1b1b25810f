/*
 * Ends the process at the first property that does not hold, naming it on stderr.
 */
#include "fuzz/support/properties.h"

#include <cstdio>
#include <cstdlib>

namespace qrx::fuzz {

void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}

}  // namespace qrx::fuzz
