#pragma once

#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// The time-to-live of a document, given to its create, setData, mutateData and setTtl.
struct ZSDocumentMetadata : ZSObjectMetadata {
    using ZSObjectMetadata::ZSObjectMetadata;
};

}  // namespace qrx
