#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMUser;

// One user of a service answer.
class IZMUserDescriptor {
public:
    // The user object of this identity, through the client; never called once
    // the client is gone.
    virtual void getUser(ZMCallback<std::shared_ptr<IZMUser>> callback) const = 0;
    virtual std::string getFriendlyName() const = 0;
    virtual std::string getAttributes() const = 0;
    virtual std::string getIdentity() const = 0;
    virtual bool isOnline() const = 0;
    virtual bool isNotifiable() const = 0;
    virtual ~IZMUserDescriptor() = default;
};

class ZMUserDescriptorInternal : public IZMUserDescriptor {
public:
    // The unique name of the user's info map; empty when the answer names none.
    virtual std::string getUserInfoMap() const = 0;
};

}  // namespace qrx
