/*
 * Declares the change of a stream's ttl, sent to the stream's own url and answered to the observer
 * with the new expiry date.
 */
#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSStreamActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Changes a stream's time to live.
class ZSStreamMetadataUpdateActivity final : public ZSObservedActivity<IZSStreamActivityObserver> {
public:
    ZSStreamMetadataUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                   std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                   std::weak_ptr<IZSStreamActivityObserver> observer, int id, std::string url,
                                   std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    // Serves as the whole request address, with no service path added.
    const std::string url_;
    // Read when the request is crafted, and only for its ttl. The pointer is const but the object
    // is shared, so changes made to it before crafting can still affect the request.
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
