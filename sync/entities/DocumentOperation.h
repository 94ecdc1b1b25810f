#pragma once

#include <memory>
#include <utility>

#include "sync/core/ZSObjectMetadata.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// The record of one operation in a document's queue.
struct DocumentOperation {
    enum Operation {
        Create = 1,
        Open = 2,
        Read = 3,  // queued only to retry a mutation on fresh data
        Mutate = 4,
        Remove = 5,
        SetData = 6,
        SetTtl = 7,
    };

    DocumentOperation(Operation kind, std::shared_ptr<ZSObjectMetadata> metadata)
        : kind(kind), metadata(std::move(metadata)) {}
    virtual ~DocumentOperation() = default;
    virtual void failWaiters(const ZErrorInfo& error) = 0;

    Operation kind;
    std::shared_ptr<ZSObjectMetadata> metadata;
};

}  // namespace qrx
