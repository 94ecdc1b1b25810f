/*
 * Gives each logging object its names and its own number, whether it is constructed or copied.
 */
#include "foundation/ZLLoggable.h"

#include <atomic>
#include <cstdint>

namespace qrx {

namespace {
std::atomic<uint64_t> gInstanceCounter{0};

std::string nextInstance() {
    // fetch_add returns the old value, so the first number is 1; uniqueness needs no stronger
    // memory order.
    return std::to_string(gInstanceCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}
}  // namespace

// The tag is kept by pointer and must outlive the object.
ZLLoggable::ZLLoggable(const char* moduleTag, size_t moduleTagLength, std::string component)
    : moduleTag_(moduleTag),
      moduleTagLength_(moduleTagLength),
      component_(std::move(component)),
      instance_(nextInstance()) {}

ZLLoggable::ZLLoggable(const ZLLoggable& other)
    : moduleTag_(other.moduleTag_),
      moduleTagLength_(other.moduleTagLength_),
      component_(other.component_),
      instance_(nextInstance()) {}

ZLLoggable::~ZLLoggable() = default;

}  // namespace qrx
