#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/activities/IZSStreamActivityObserver.h"
#include "sync/activities/ZSObservedActivity.h"

namespace qrx {

// Publishes one message to a stream, beside the stream's queue. It alone
// holds the caller's promise, which the observer resolves: the first report
// reaches the observer, later ones are dropped. A publish that ends unreported
// (cancelled, or destroyed before it got a result) fails the promise with
// "Cancelled by user" itself, and no observer hears of it.
class ZSStreamPublishActivity final : public ZSObservedActivity<IZSStreamActivityObserver> {
public:
    using PublishPromise = IZSStreamActivityObserver::PublishPromise;

    ZSStreamPublishActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                            std::shared_ptr<AbstractExecutor> executor, std::weak_ptr<ZSRegistry> registry,
                            std::weak_ptr<IZSStreamActivityObserver> observer, int id, std::string messagesUrl,
                            nlohmann::json data, PublishPromise promise);
    ~ZSStreamPublishActivity() override;

protected:
    std::shared_ptr<ZNHttpRequest> craftRequest() override;
    int parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) override;
    // Every failure goes to onOutOfBandError: a publish has no queued action
    // that an activity id could find.
    void onError(const ZErrorInfo& error) override;
    void retrierFailed(const ZErrorInfo& error) override;

private:
    // Claims the one report; false when it was made already.
    bool claimReport();
    // Fails the promise unless it holds a result already.
    void failCancelled() noexcept;

    const std::string messagesUrl_;
    const nlohmann::json data_;
    PublishPromise promise_;
    std::atomic<bool> reported_{false};
};

}  // namespace qrx
