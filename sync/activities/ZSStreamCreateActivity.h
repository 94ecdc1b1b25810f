#pragma once

#include <memory>
#include <string>

#include "foundation/optional.h"
#include "sync/activities/IZSStreamActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/ZSObjectMetadata.h"

namespace qrx {

// Creates a stream. A stream holds no data: only the unique name and the ttl
// are sent, and onStreamOpened carries the unique name that was sent.
class ZSStreamCreateActivity final : public ZSObservedActivity<IZSStreamActivityObserver> {
public:
    ZSStreamCreateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                           std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                           std::weak_ptr<IZSStreamActivityObserver> observer, int id, optional<std::string> uniqueName,
                           std::shared_ptr<ZSObjectMetadata> metadata);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const optional<std::string> uniqueName_;
    const std::shared_ptr<ZSObjectMetadata> metadata_;
};

}  // namespace qrx
