#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace qrx {

// Header name to value, ordered by name byte for byte (case-sensitive); equal
// names keep their insertion order, which copies and list construction preserve.
using ZNHttpHeaders = std::multimap<std::string, std::string>;
using ZNHttpHeader = ZNHttpHeaders::value_type;

inline ZNHttpHeader makeHeader(std::string name, std::string value) {
    return ZNHttpHeader(std::move(name), std::move(value));
}

// Inserts the headers in list order, so that equal names keep it.
inline ZNHttpHeaders makeHeaderMap(std::initializer_list<ZNHttpHeader> headers) {
    ZNHttpHeaders map;
    for (const ZNHttpHeader& header : headers) map.insert(header);
    return map;
}

}  // namespace qrx
