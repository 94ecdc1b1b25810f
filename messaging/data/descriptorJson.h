#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "foundation/optional.h"

namespace qrx {

// The JSON a descriptor reads: the given one, or an empty object after the
// descriptor's error line when there is none, so that every getter falls
// back to its default.
std::shared_ptr<ZMJson> descriptorJson(std::shared_ptr<ZMJson> json, const char* errorLine);

// The text at the key as seconds since 1970; empty when missing or not a
// timestamp the services write.
optional<int64_t> getJsonTimestamp(const ZMJson& json, const std::string& key);

// A non-negative integer at the key; 0 for anything else.
int64_t getJsonNonNegative(const ZMJson& json, const std::string& key);

}  // namespace qrx
