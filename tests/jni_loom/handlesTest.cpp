#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <vector>

#include "jni_loom/handles.h"

namespace jni_loom {
namespace {

TEST(jlongFromPointer, IsTheSignedPointerValueAndRoundTripsAtFullWidth) {
    struct Case {
        uintptr_t address;
        jlong handle;
    };
    std::vector<Case> cases;
    if constexpr (sizeof(void*) == 4) {
        cases = {
            {0x7fffffffu, 2147483647},
            {0x80000000u, -2147483648LL},
            {0xfffffff0u, -16},
        };
    } else {
        cases = {
            {0x7fffffffu, 2147483647},
            {uintptr_t{1} << 31, 2147483648LL},
            {static_cast<uintptr_t>(0x123456789abcULL), 0x123456789abcLL},
            {static_cast<uintptr_t>(0xfffffffffffffff0ULL), -16},
        };
    }
    for (const Case& c : cases) {
        void* pointer = reinterpret_cast<void*>(c.address);
        EXPECT_EQ(jlongFromPointer(pointer), c.handle) << std::hex << c.address;
        EXPECT_EQ(pointerFromJlong(jlongFromPointer(pointer)), pointer) << std::hex << c.address;
    }
    int value = 0;
    EXPECT_EQ(pointerFromJlong<int>(jlongFromPointer(&value)), &value);
}

}  // namespace
}  // namespace jni_loom
