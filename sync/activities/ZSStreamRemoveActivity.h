/*
 * Declares the activity that deletes one stream, with craftRequest building the request from the
 * stored URL and parseResponse turning the reply into an observer call.
 */
#pragma once

#include <memory>
#include <string>

#include "sync/activities/IZSStreamActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"

namespace qrx {

// Removes a stream at the address its create or open reply gave.
class ZSStreamRemoveActivity final : public ZSObservedActivity<IZSStreamActivityObserver> {
public:
    ZSStreamRemoveActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                           std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                           std::weak_ptr<IZSStreamActivityObserver> observer, int id, std::string url);

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;

private:
    // Fixed at construction, so craftRequest uses the same address however often it is called.
    const std::string url_;
};

}  // namespace qrx
