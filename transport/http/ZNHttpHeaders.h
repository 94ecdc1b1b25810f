#pragma once

#include <map>
#include <string>

namespace qrx {

// Header name to value, ordered by name byte for byte (case-sensitive); equal
// names keep their insertion order, which copies and list construction preserve.
using ZNHttpHeaders = std::multimap<std::string, std::string>;

}  // namespace qrx
