/*
 * Declares the GET that finds a stream by sid or unique name and reports its sid, urls and expiry;
 * no messages are fetched.
 */
#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSStreamActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"

namespace qrx {

// Opens an existing stream by its sid or unique name.
class ZSStreamOpenActivity final : public ZSObservedActivity<IZSStreamActivityObserver> {
public:
    ZSStreamOpenActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                         std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                         std::weak_ptr<IZSStreamActivityObserver> observer, int id, std::string sidOrUniqueName);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    // Added as a path segment after the streams path; which of the two forms it holds is not
    // checked here.
    const std::string id_;
};

}  // namespace qrx
