#pragma once

#include <memory>

namespace qrx::superseding {

// What a replaced operation leaves to the one that replaces it: always its
// callers, who then wait behind the new caller; for most writes also its
// metadata, which fills in a ttl the new write leaves unset.
enum Merge { WaitersAndMetadata, WaitersOnly };

template <Merge How = WaitersAndMetadata, typename Incoming, typename Queued>
bool takeOver(Incoming& incoming, Queued& queued) {
    if (How == WaitersAndMetadata) {
        incoming.mergeFrom(queued);
    } else {
        incoming.takeWaitersFrom(queued);
    }
    return true;
}

// The rule of a write that replaces every queued, not yet started operation
// of its own kind, whatever it targets.
template <typename Operation, Merge How>
struct SameKind {
    template <typename Action>
    bool operator()(const std::shared_ptr<Action>& queued, const std::shared_ptr<Action>& added) const {
        auto& incoming = static_cast<Operation&>(*added->operation);
        return queued->operation->kind == incoming.kind &&
               takeOver<How>(incoming, static_cast<Operation&>(*queued->operation));
    }
};

// The rule of an item write that replaces a queued, not yet started
// operation of one of the Replaced kinds that targets the same item; ItemOf
// names the item an operation targets.
template <typename ItemOf, typename Incoming, typename... Replaced>
struct SameItem {
    template <typename Action>
    bool operator()(const std::shared_ptr<Action>& queued, const std::shared_ptr<Action>& added) const {
        auto& incoming = static_cast<Incoming&>(*added->operation);
        return (replaces<Replaced>(*queued->operation, incoming) || ...);
    }

private:
    template <typename Queued, typename Operation>
    static bool replaces(Operation& queued, Incoming& incoming) {
        if (queued.kind != Queued::kKind) return false;
        auto& replaced = static_cast<Queued&>(queued);
        const ItemOf itemOf;
        return itemOf(replaced) == itemOf(incoming) && takeOver(incoming, replaced);
    }
};

}  // namespace qrx::superseding
