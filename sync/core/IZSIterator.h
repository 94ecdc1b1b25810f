#pragma once

#include <memory>

#include "foundation/future.h"
#include "sync/core/ZSOperationResult.h"

namespace qrx {

// Walks a list's or a map's items one at a time; Item is the shared pointer to
// the const item record. An iterator never changes: next makes a new one.
template <typename Item>
class IZSIterator {
public:
    // The item the iterator stands on.
    virtual Item current() const = 0;
    // The following item in the walk's order; the end of the collection fails
    // with code 1402.
    virtual future<ZSOperationResult<std::shared_ptr<IZSIterator>>> next() = 0;
    virtual ~IZSIterator() = default;
};

}  // namespace qrx
