#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"
#include "sync/core/IZSOpenOptions.h"

namespace qrx {

// Opens a list (object type 1) or a map (2) by its sid or unique name; with
// strategy 1 the reply brings the first items too. The context is not part of
// an open reply: the observer gets none.
class ZSCollectionOpenActivity final : public ZSObservedActivity<IZSCollectionActivityObserver> {
public:
    // The strategy that asks for the items along with the collection.
    static constexpr IZSOpenOptions::Strategy kIncludeItems = 1;

    ZSCollectionOpenActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                             std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                             std::weak_ptr<IZSCollectionActivityObserver> observer, int id, int objectType,
                             std::string sidOrUniqueName, IZSOpenOptions::Strategy strategy);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    const int objectType_;
    const std::string id_;
    const IZSOpenOptions::Strategy strategy_;
};

}  // namespace qrx
