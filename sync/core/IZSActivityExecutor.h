#pragma once

#include <memory>

#include "foundation/AbstractExecutor.h"

namespace qrx {

class ZSActivityScheduler;
class ZSCoreDataActivity;
class ZSRegistry;

// How the entities reach the activity machinery: identifiers, scheduler,
// registry and executor, and the hand-over of the activities they build.
class IZSActivityExecutor {
public:
    virtual void execute(std::shared_ptr<ZSCoreDataActivity> activity) = 0;
    // 1 when activities were still unfinished at the end of the wait and were
    // cancelled, else 0.
    virtual int shutdown(int timeoutMs) = 0;
    virtual std::shared_ptr<ZSRegistry> getRegistry() = 0;
    virtual std::shared_ptr<ZSActivityScheduler> getScheduler() = 0;
    virtual int nextActivityId() = 0;
    virtual std::weak_ptr<AbstractExecutor> getExecutor() = 0;
    virtual ~IZSActivityExecutor() = default;
};

}  // namespace qrx
