#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/optional.h"
#include "sync/activities/IZSActivityObserver.h"

namespace qrx {

// The results of the document activities, each with the id of the activity
// that got it. Dates are seconds since the epoch.
class IZSDocumentActivityObserver : public IZSActivityObserver {
public:
    virtual void onDocumentOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                                  const std::string& url, const std::string& revision, int32_t lastEventId,
                                  optional<int64_t> dateExpires, optional<int64_t> dateUpdated,
                                  const nlohmann::json& data) = 0;
    virtual void onDocumentUpdated(int activityId, const std::string& revision, int32_t lastEventId,
                                   const nlohmann::json& data, optional<int64_t> dateExpires,
                                   optional<int64_t> dateUpdated) = 0;
    virtual void onDocumentRead(int activityId, const nlohmann::json& data, const std::string& revision,
                                int32_t lastEventId, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
    virtual void onDocumentRemoved(int activityId) = 0;
    virtual void onMetadataUpdated(int activityId, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
    virtual void onMutationSucceeded(int activityId, const nlohmann::json& data, optional<int64_t> dateExpires,
                                     optional<int64_t> dateUpdated, const std::string& revision,
                                     int32_t lastEventId) = 0;
    // The document no longer has the revision the mutation was made from.
    virtual void onMutationNeedsRetry(int activityId) = 0;
};

}  // namespace qrx
