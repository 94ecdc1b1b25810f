#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMCollection.h"

namespace qrx {

class IZMember;

// The participants of one conversation.
class IZMMembers : public IZMCollection {
public:
    // The participant with the identity, or empty.
    virtual std::shared_ptr<IZMember> getMember(const std::string& identity) const = 0;
    // The participant with the participant sid, or empty.
    virtual std::shared_ptr<IZMember> getMemberBySid(const std::string& sid) const = 0;
    // The unique name of the participants' sync map; set before initialize.
    virtual void setMapName(const std::string& name) = 0;
};

}  // namespace qrx
