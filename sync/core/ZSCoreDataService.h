#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ZLLoggable.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/IZSServiceProvider.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZNHttpResponse.h"

namespace qrx {

// The sync client's activity executor: identifiers, the scheduler it owns, the
// registry and the executor for the entities, and the hand-over of their
// activities to the scheduler. Also decodes the Tessel service's error replies.
class ZSCoreDataService final : public IZSActivityExecutor, public ZLLoggable {
public:
    ZSCoreDataService(std::shared_ptr<IZSServiceProvider> serviceProvider, std::shared_ptr<ZSRegistry> registry);
    // Releases the scheduler first, which cancels its unfinished activities.
    ~ZSCoreDataService() override;

    void execute(std::shared_ptr<ZSCoreDataActivity> activity) override;
    // Later calls of execute are still served.
    int shutdown(int timeoutMs) override;
    std::shared_ptr<ZSRegistry> getRegistry() override;
    std::shared_ptr<ZSActivityScheduler> getScheduler() override;
    // 1, 2, 3, ...: never repeated within one service.
    int nextActivityId() override;
    std::weak_ptr<AbstractExecutor> getExecutor() override;

    // The service error of a reply: the body's "code" and "message", or the
    // status's message when the body gives none. Outside 2xx the code is never
    // 0: the reply's status stands in, or kTransportFailed for a reply without
    // one. Never throws.
    static ZErrorInfo parseServerError(const std::shared_ptr<ZNHttpResponse>& response);
    static std::string statusMessage(int status);

private:
    std::shared_ptr<IZSServiceProvider> serviceProvider_;
    std::shared_ptr<ZSRegistry> registry_;
    std::shared_ptr<ZSActivityScheduler> scheduler_;
    std::atomic<int32_t> activityCounter_{0};
};

}  // namespace qrx
