#include "fuzz/support/properties.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qrx::fuzz {

void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
}

bool strict() {
    static const bool enabled = [] {
        const char* value = std::getenv("QRX_FUZZ_STRICT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

void requireWhenStrict(bool holds, const char* property) {
    if (strict()) require(holds, property);
}

}  // namespace qrx::fuzz
