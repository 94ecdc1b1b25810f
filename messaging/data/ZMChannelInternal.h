/*
 * Extends the application's view of a conversation with the calls that start it, write its values
 * from inside and announce its changes. It is purely abstract and holds no state, so order and
 * locking are up to the implementation.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/updateKinds.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// The user's participation in a conversation, as getStatus() gives it.
constexpr int32_t kStatusInvited = 0;
constexpr int32_t kStatusJoined = 1;
constexpr int32_t kStatusNotParticipating = 2;

// One conversation, as the conversation list, its collections and its
// commands drive it.
class ZMChannelInternal : public IZMChannel {
public:
    using ChannelHandler = ZMCallback<std::shared_ptr<IZMChannel>>;

    virtual void initialize(int32_t status, bool notifyAdded) = 0;
    // Chosen over the other overload by its single argument; the handler receives the result
    // first, then the conversation.
    virtual void initialize(ChannelHandler handler) = 0;
    virtual void setFriendlyNameInternal(const std::string& friendlyName) = 0;
    virtual void setUniqueNameInternal(const std::string& uniqueName) = 0;
    virtual void setAttributesInternal(const std::string& attributes) = 0;
    virtual void setDocumentName(const std::string& name) = 0;
    virtual void setSid(const std::string& sid) = 0;
    virtual void onStateEvent(const ZErrorInfo& error) = 0;
    virtual void setTypeInternal(int32_t type) = 0;
    virtual void setStateInternal(int32_t state) = 0;
    // Takes the same optional that the descriptor's getStateDateUpdated returns, so an unknown
    // time can be passed on unchanged.
    virtual void setStateDateUpdatedInternal(optional<int64_t> seconds) = 0;
    virtual std::string getLogContext() = 0;
    // Returned by value despite the name: a later setFriendlyNameInternal does not alter the
    // caller's copy.
    virtual std::string getFriendlyNameRef() = 0;
    virtual std::string getUniqueNameRef() = 0;
    virtual void setLastConsumedMessageIndexInternal(int64_t index) = 0;
    // A plain number, with no separate flag for "nothing read" as in IZMember.
    virtual int64_t getLastConsumedMessageIndex() = 0;
    virtual void setNotificationLevelInternal(int32_t level) = 0;
    virtual void notifyChannelUpdated(ZMChannelUpdate update) = 0;
    virtual void notifyChannelDeleted() = 0;
};

}  // namespace qrx
