#pragma once

#include <memory>

#include "sync/core/IZSStream.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a stream it opened.
class IZSStreamObserver {
public:
    virtual void onOpened(const std::shared_ptr<IZSStream>& stream) = 0;
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual ~IZSStreamObserver() = default;
};

}  // namespace qrx
