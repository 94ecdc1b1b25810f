#pragma once

#include <cstdint>

namespace qrx {

// The metadata of a write. Every entity's and item's metadata record derives
// from it, so the entity interfaces and the activities take this one.
struct ZSObjectMetadata {
    static constexpr int32_t kNoTtl = -1;

    ZSObjectMetadata() = default;
    explicit ZSObjectMetadata(int32_t ttl) : ttl(ttl) {}
    virtual ~ZSObjectMetadata() = default;

    int32_t ttl = kNoTtl;  // seconds
};

}  // namespace qrx
