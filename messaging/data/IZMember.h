#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMChannel;
class IZMMembers;
class IZMUser;
class IZMUserDescriptor;

// One participant of a conversation: a chat user (with an identity) or a
// non-chat participant bound to an external address (without one). Getters
// give copies.
class IZMember {
public:
    using DescriptorCallback = ZMCallback<std::shared_ptr<IZMUserDescriptor>>;
    using UserCallback = ZMCallback<std::shared_ptr<IZMUser>>;

    // JSON text.
    virtual std::string getAttributes() const = 0;
    virtual std::string getIdentity() const = 0;
    // Empty when the conversation no longer exists.
    virtual std::shared_ptr<IZMChannel> getChannel() const = 0;
    // The conversation's participants; empty when the conversation is gone.
    virtual std::shared_ptr<IZMMembers> getMembers() const = 0;
    virtual std::string getSid() const = 0;
    // False, leaving the index untouched, while no message is read.
    virtual bool getLastConsumedMessageIndex(int64_t& index) const = 0;
    virtual std::string getLastConsumptionTimestamp() const = 0;
    virtual std::string getDateCreated() const = 0;
    virtual std::string getDateUpdated() const = 0;
    // The messaging binding's kind, such as "chat".
    virtual optional<std::string> getType() const = 0;
    virtual void remove(ZMResultCallback callback) = 0;
    // The new value arrives later, through the participants' map.
    virtual void setAttributes(const std::string& attributes, ZMResultCallback callback) = 0;
    virtual void getUserDescriptor(DescriptorCallback callback) = 0;
    virtual void getAndSubscribeUser(UserCallback callback) = 0;
    virtual ~IZMember() = default;
};

}  // namespace qrx
