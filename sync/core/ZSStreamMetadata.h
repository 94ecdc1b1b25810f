#pragma once

#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// The time-to-live of a stream, given to its create and setTtl.
struct ZSStreamMetadata : ZSObjectMetadata {
    using ZSObjectMetadata::ZSObjectMetadata;
};

}  // namespace qrx
