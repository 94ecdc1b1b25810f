#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/activities/IZSActivityObserver.h"
#include "sync/core/ZSOperationResult.h"

namespace qrx {

// The results of the stream activities. The queued ones report by activity
// id; a publish runs beside the queue and reports through its caller's
// promise, which the observer resolves. Dates are seconds since the epoch.
class IZSStreamActivityObserver : public IZSActivityObserver {
public:
    using PublishPromise = promise<ZSOperationResult<std::string>>;

    virtual void onStreamOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                                const std::string& url, const std::string& messagesUrl,
                                optional<int64_t> dateExpires) = 0;
    virtual void onMessagePublished(int activityId, const std::string& messageSid, const nlohmann::json& data,
                                    PublishPromise& promise) = 0;
    virtual void onStreamRemoved(int activityId) = 0;
    virtual void onMetadataUpdated(int activityId, optional<int64_t> dateExpires) = 0;
    // Every failure of a publish; none reaches onErrorOccurred.
    virtual void onOutOfBandError(PublishPromise& promise, const ZErrorInfo& error) = 0;
};

}  // namespace qrx
