/*
 * Presents one conversation to the application, with reads that return directly and slower work
 * that reports through a callback. Counts, setters and membership changes take a callback for
 * their outcome, while typing takes none and so reports nothing back. Participants, messages and
 * limits are reached through objects of their own, and states and kinds travel as plain integer
 * codes.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMConversationLimits;
class IZMMembers;
class IZMMessageDescriptor;
class IZMessages;

// One conversation, as the application uses it.
class IZMChannel {
public:
    using CountCallback = ZMCallback<optional<int32_t>>;

    // The returned interface derives from IZMCollection, so it also carries the calls that start,
    // stop and shut down the participants' synchronisation.
    virtual std::shared_ptr<IZMMembers> getMembers() = 0;
    virtual std::shared_ptr<IZMessages> getMessages() = 0;
    virtual std::shared_ptr<IZMConversationLimits> getConversationLimits() = 0;
    virtual std::string getFriendlyName() = 0;
    virtual std::string getAttributes() = 0;
    // 0 invited, 1 joined, 2 not participating.
    virtual int32_t getStatus() = 0;
    // 0 default, 1 muted.
    virtual int32_t getNotificationLevel() = 0;
    // 0 none, 1 identifier, 2 metadata, 3 all, 4 failed.
    virtual int32_t getSynchronizationStatus() = 0;
    virtual std::string getSid() = 0;
    // 0 public, 1 private.
    virtual int32_t getType() = 0;
    virtual std::string getCreatedBy() = 0;
    virtual std::string getUniqueName() = 0;
    // A text, unlike the seconds of getStateDateUpdated, so the two cannot be compared without
    // parsing.
    virtual std::string getDateUpdated() = 0;
    virtual std::string getDateCreated() = 0;
    virtual std::shared_ptr<IZMMessageDescriptor> getLastMessage() = 0;
    // 0 unknown, 1 active, 2 inactive, 3 closed.
    virtual int32_t getState() = 0;
    // Seconds since 1970 of the state's last change.
    virtual optional<int64_t> getStateDateUpdated() = 0;
    // The count is optional so that a missing number stays distinct from 0; check it before
    // reading the value, here and in the next two calls.
    virtual void getUnconsumedMessagesCount(CountCallback callback) = 0;
    virtual void getMessagesCount(CountCallback callback) = 0;
    virtual void getMembersCount(CountCallback callback) = 0;
    virtual void setFriendlyName(const std::string& friendlyName, ZMResultCallback callback) = 0;
    virtual void setAttributes(const std::string& attributes, ZMResultCallback callback) = 0;
    // A plain integer in the codes of getType, so the compiler stops no value outside 0 and 1.
    virtual void setType(int32_t type, ZMResultCallback callback) = 0;
    virtual void setUniqueName(const std::string& uniqueName, ZMResultCallback callback) = 0;
    virtual void join(ZMResultCallback callback) = 0;
    virtual void leave(ZMResultCallback callback) = 0;
    virtual void destroy(ZMResultCallback callback) = 0;
    virtual void setNotificationLevel(int32_t level, ZMResultCallback callback) = 0;
    virtual void typing() = 0;
    virtual ~IZMChannel() = default;
};

}  // namespace qrx
