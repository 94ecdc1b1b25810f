#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "sync/core/ZSObjectMetadata.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the operation records of a list's and a map's queue share: one
// numbering of the operation kinds and the record's members.
struct CollectionOperation {
    enum Operation : int32_t {
        Create = 1,
        Open = 2,
        Remove = 3,
        GetItem = 4,
        AddItem = 5,
        RemoveItem = 6,
        SetItem = 7,
        MutateItem = 8,
        QueryPage = 9,
        FetchContext = 10,
        UpdateContext = 11,
        UpdateMetadata = 12,
        UpdateItemMetadata = 13,
    };

    CollectionOperation(Operation kind, std::shared_ptr<ZSObjectMetadata> metadata)
        : kind(kind), metadata(std::move(metadata)) {}
    virtual ~CollectionOperation() = default;
    virtual void failWaiters(const ZErrorInfo& error) = 0;

    const Operation kind;
    // Shared with the operations it was merged from; may be null.
    std::shared_ptr<ZSObjectMetadata> metadata;
};

}  // namespace qrx
