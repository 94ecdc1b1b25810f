#pragma once

#include <memory>
#include <string>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "transport/plexwire/JniFuture.h"

namespace qrx::plexwire {

// One request or token update in flight.
struct PendingEntry {
    int futureId;
    // Written into the request's frame; empty for a token update.
    std::string requestId;
    std::shared_ptr<JniFuture> future;
};

// The requests and token updates of one bridge, reachable by their future's
// identifier and, for requests, by the identifier in their frame. Not locked:
// the bridge's pending mutex guards it.
class PendingTable {
public:
    // Unchanged when the future's identifier, or a non-empty request identifier,
    // is in the table already. Token updates (an empty request identifier) are
    // each entered, so each can be cancelled.
    void insert(const std::string& requestId, std::shared_ptr<JniFuture> future);
    // Returns the removed future, so that the caller can drop it outside its lock.
    std::shared_ptr<JniFuture> eraseByFutureId(int futureId);
    std::shared_ptr<JniFuture> findByFutureId(int futureId) const;
    // Only requests: a frame's empty "id" never reaches a token update.
    std::shared_ptr<JniFuture> findByRequestId(const std::string& requestId) const;
    size_t size() const { return entries_.size(); }

private:
    struct ByFutureId {};
    struct ByRequestId {};
    using Entries = boost::multi_index_container<
        PendingEntry,
        boost::multi_index::indexed_by<
            boost::multi_index::hashed_unique<boost::multi_index::tag<ByFutureId>,
                                              boost::multi_index::member<PendingEntry, int, &PendingEntry::futureId>>,
            // Unique among requests; insert keeps it so.
            boost::multi_index::hashed_non_unique<
                boost::multi_index::tag<ByRequestId>,
                boost::multi_index::member<PendingEntry, std::string, &PendingEntry::requestId>>>>;

    Entries entries_;
};

}  // namespace qrx::plexwire
