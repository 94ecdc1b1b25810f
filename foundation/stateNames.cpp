/*
 * Turns a state id into its text for logging by indexing a table whose positions are the ids,
 * after ids without an entry have been answered with fixed texts.
 */
#include "foundation/stateNames.h"

#include <array>

namespace qrx {

namespace {
// Entries stand in enum order because the id is the index; one entry too few would still compile
// and leave the last name empty.
constexpr std::array<std::string_view, kStateCount> kStateNames = {
    "StateNotInitialized",
    "StateInitializing",
    "StateInitialized",
    "StateProcessing",
    "StateStopped",
    "StateMessagesInitialized",
    "StateMembersInitialized",
    "StateUserChannelsInitializing",
    "StateChannelsInitialized",
    "StateTypingOutgoingAllow",
    "StateTypingOutgoingDeny",
    "StateMessagesSkip",
    "StateMembersSkip",
    "StateConsumptionStateReady",
    "StateConsumptionStateQueue",
    "StateShutdown",
    "StateChannelNotInitialized",
    "StateChannelInitializing",
    "StateChannelDocument",
    "StateChannelCollectionsInitializing",
    "StateChannelCollections",
};
}  // namespace

std::string_view stateName(int32_t id) {
    if (id == StateNoState) return "StateNoState";
    if (!isValidState(id)) return "unknownState";
    return kStateNames[static_cast<std::size_t>(id)];
}

}  // namespace qrx
