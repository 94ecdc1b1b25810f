#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"

namespace qrx {

// Replaces the context of a list (object type 1) or a map (2). The observer
// gets the context that was sent, not one of the reply.
class ZSCollectionContextUpdateActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    ZSCollectionContextUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                      std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                                      std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                                      std::string contextUrl, nlohmann::json collectionContext);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const int objectType_;
    const std::string contextUrl_;
    const nlohmann::json context_;
};

}  // namespace qrx
