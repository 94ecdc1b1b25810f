#pragma once

#include <memory>

#include "sync/core/IZSCoreDataActivityContext.h"

namespace qrx {

class ZSCoreDataActivity;

class IZSActivityScheduler : public IZSCoreDataActivityContext {
public:
    virtual void schedule(std::shared_ptr<ZSCoreDataActivity> activity) = 0;
    // 1 when activities were still unfinished at the end of the wait and were
    // cancelled, else 0.
    virtual int shutdown(int timeoutMs) = 0;
};

}  // namespace qrx
