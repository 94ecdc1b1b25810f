#pragma once

#include <memory>

#include "sync/core/IZSList.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a list it opened.
class IZSListObserver {
public:
    virtual void onOpened(const std::shared_ptr<IZSList>& list) = 0;
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual ~IZSListObserver() = default;
};

}  // namespace qrx
