#pragma once

#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What every activity reports besides its result: the failure of the activity
// with that id. Observers do not throw from it.
class IZSActivityObserver {
public:
    virtual void onErrorOccurred(int activityId, const ZErrorInfo& error) = 0;
    virtual ~IZSActivityObserver() = default;
};

}  // namespace qrx
