#pragma once

#include <cstdint>

namespace qrx {

// The order of an item query. Callers may hand over any number; the query
// sends only these two as an order.
enum class ZSQueryOrder : int32_t {
    Ascending = 0,   // sent as "asc"
    Descending = 1,  // sent as "desc"
};

}  // namespace qrx
