#pragma once

#include <string>

namespace qrx {

class IZSEntity;

class IZSEntityLifetimeObserver {
public:
    // Called by every entity's destructor; true when the entry of that sid was
    // dropped, and with it the entity's duty to cancel its subscription.
    virtual bool onEntityDestroyed(const std::string& sid, IZSEntity* entity) = 0;

protected:
    ~IZSEntityLifetimeObserver() = default;
};

}  // namespace qrx
