#pragma once

#include <memory>

#include "sync/core/IZSMap.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a map it opened.
class IZSMapObserver {
public:
    virtual void onOpened(const std::shared_ptr<IZSMap>& map) = 0;
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual ~IZSMapObserver() = default;
};

}  // namespace qrx
