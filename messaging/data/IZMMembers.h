#pragma once

#include <list>
#include <memory>
#include <string>

#include "messaging/data/IZMCollection.h"
#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMChannel;
class IZMember;
class IZMemberOptions;

// The participants of one conversation.
class IZMMembers : public IZMCollection {
public:
    using MemberCallback = ZMCallback<std::shared_ptr<IZMember>>;

    // Every participant, in no defined order.
    virtual std::list<std::shared_ptr<IZMember>> getMembersList() const = 0;
    // The participant with the identity, or empty.
    virtual std::shared_ptr<IZMember> getMember(const std::string& identity) const = 0;
    // The participant with the sid, or empty.
    virtual std::shared_ptr<IZMember> getMemberBySid(const std::string& sid) const = 0;
    // Empty when the conversation no longer exists.
    virtual std::shared_ptr<IZMChannel> getChannel() const = 0;
    // A chat participant added comes with the callback; a non-chat one does not.
    virtual void add(const IZMemberOptions& options, MemberCallback callback) = 0;
    // The participant stays until the service removes its map item.
    virtual void remove(std::shared_ptr<IZMember> member, ZMResultCallback callback) = 0;
    // The unique name of the participants' sync map; set before initialize.
    virtual void setMapName(const std::string& name) = 0;
};

}  // namespace qrx
