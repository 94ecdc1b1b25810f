#pragma once

#include <string>

namespace qrx {

// Told by the activities when they created or opened an object.
class IZSEntityInstanceObserver {
public:
    virtual void onEntityCreated(int activityId, const std::string& sid) = 0;
    virtual void onEntityOpened(int activityId, const std::string& sid) = 0;
    virtual ~IZSEntityInstanceObserver() = default;
};

}  // namespace qrx
