#pragma once

#include <cstdint>
#include <string_view>

namespace qrx {

// The state ids of every state machine; each machine uses the ids of its own
// kind of object, so one table names them all in the transition log.
enum ZMStateId : int32_t {
    StateNoState = -1,
    StateNotInitialized = 0,
    StateInitializing = 1,
    StateInitialized = 2,
    StateProcessing = 3,
    StateStopped = 4,
    StateMessagesInitialized = 5,
    StateMembersInitialized = 6,
    StateUserChannelsInitializing = 7,
    StateChannelsInitialized = 8,
    StateTypingOutgoingAllow = 9,
    StateTypingOutgoingDeny = 10,
    StateMessagesSkip = 11,
    StateMembersSkip = 12,
    StateConsumptionStateReady = 13,
    StateConsumptionStateQueue = 14,
    StateShutdown = 15,
    StateChannelNotInitialized = 16,
    StateChannelInitializing = 17,
    StateChannelDocument = 18,
    StateChannelCollectionsInitializing = 19,
    StateChannelCollections = 20,
};

// Valid ids are 0 to kStateCount - 1.
inline constexpr int32_t kStateCount = 21;

inline constexpr bool isValidState(int32_t id) {
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(kStateCount);
}

// "StateNoState" for -1, the id's name for a valid id, "unknownState" otherwise.
std::string_view stateName(int32_t id);

}  // namespace qrx
