#pragma once

#include "sync/core/ZSQueryOrder.h"

namespace qrx {

// Where and how a walk over a list's (K: the index) or a map's (K: the key)
// items starts: from the item `from` when hasFrom is set, otherwise from the
// first item in the order; pageSize items are read per request.
template <typename K>
class IZSQueryOptions {
public:
    virtual bool hasFrom() const = 0;
    virtual K from() const = 0;
    virtual ZSQueryOrder order() const = 0;
    virtual unsigned pageSize() const = 0;
    virtual ~IZSQueryOptions() = default;
};

}  // namespace qrx
