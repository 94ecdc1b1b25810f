#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSItemId.h"

namespace qrx {

// Removes one item of a list or map at its own URL. Only a 200 with the
// collection's event id is a removal: a 204 tells nothing to follow events by.
class ZSCollectionItemRemoveActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    ZSCollectionItemRemoveActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                   std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                   std::weak_ptr<IZSCollectionActivityObserver> observer, int id, ZSItemId itemId,
                                   std::string itemUrl);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const ZSItemId itemId_;
    const std::string itemUrl_;
};

}  // namespace qrx
