#pragma once

#include <memory>
#include <utility>

#include "sync/core/ZSObjectMetadata.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// The record of one operation in a stream's queue. A publish is none: it runs
// beside the queue.
struct StreamOperation {
    enum Operation {
        Create = 1,
        Open = 2,
        Remove = 3,
        SetTtl = 5,
    };

    StreamOperation(Operation kind, std::shared_ptr<ZSObjectMetadata> metadata)
        : kind(kind), metadata(std::move(metadata)) {}
    virtual ~StreamOperation() = default;
    virtual void failWaiters(const ZErrorInfo& error) = 0;

    Operation kind;
    std::shared_ptr<ZSObjectMetadata> metadata;
};

}  // namespace qrx
