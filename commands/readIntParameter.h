#pragma once

#include <string>

#include "foundation/IZDConfigurationProvider.h"

namespace qrx {

// The key's value read as a decimal int (leading blanks and a sign accepted,
// trailing text ignored); the default when the key is unset, and, after a
// warning, when the value has no leading number or lies outside the int range.
int readIntParameter(const IZDConfigurationProvider& provider, const std::string& key, int defaultValue);

}  // namespace qrx
