#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"

namespace qrx {

// Reads the context of a list (object type 1) or a map (2) at the context URL
// its create or open reply gave.
class ZSCollectionContextFetchActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    ZSCollectionContextFetchActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                     std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                     std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                                     std::string contextUrl);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const int objectType_;
    const std::string contextUrl_;
};

}  // namespace qrx
