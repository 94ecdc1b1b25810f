#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Changes the time to live of one item of a list or map.
class ZSCollectionItemUpdateMetadataActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    ZSCollectionItemUpdateMetadataActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                           std::shared_ptr<AbstractExecutor> executor,
                                           std::weak_ptr<ZSRegistry> registry,
                                           std::weak_ptr<IZSCollectionActivityObserver> observer, int id,
                                           ZSItemId itemId, std::string itemUrl,
                                           std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const ZSItemId itemId_;
    const std::string itemUrl_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
