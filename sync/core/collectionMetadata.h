#pragma once

#include <cstdint>

#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// The time-to-live of a whole list or map, given to its create and its setTtl.
struct ZSListMetadata : ZSObjectMetadata {
    using ZSObjectMetadata::ZSObjectMetadata;
};
struct ZSMapMetadata : ZSObjectMetadata {
    using ZSObjectMetadata::ZSObjectMetadata;
};

// The time-to-live of one item, given with an item write or by setItemTtl.
struct ZSListItemMetadata : ZSObjectMetadata {
    using ZSObjectMetadata::ZSObjectMetadata;
};
struct ZSMapItemMetadata : ZSObjectMetadata {
    using ZSObjectMetadata::ZSObjectMetadata;
};

}  // namespace qrx
