#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/optional.h"
#include "sync/activities/IZSActivityObserver.h"

namespace qrx {

struct ZSItemId;
struct ZSItemQueryResult;
enum class ZSQueryOrder : int32_t;

// The results of the list and map activities, each with the id of the activity
// that got it. Dates are seconds since the epoch.
class IZSCollectionActivityObserver : public IZSActivityObserver {
public:
    using Items = std::vector<std::shared_ptr<ZSItemQueryResult>>;

    // A create passes the context it sent and no items; an open no context.
    virtual void onCollectionOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                                    const std::string& url, const std::string& itemsUrl, const std::string& contextUrl,
                                    const optional<nlohmann::json>& context, const std::string& revision,
                                    const optional<std::string>& purpose, int32_t lastEventId, const Items& items,
                                    optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
    virtual void onCollectionItemAdded(int activityId, const ZSItemId& itemId, const std::string& itemUrl,
                                       const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                                       optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
    virtual void onCollectionItemUpdated(int activityId, const ZSItemId& itemId, const std::string& itemUrl,
                                         const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                                         optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
    virtual void onCollectionItemRemoved(int activityId, const ZSItemId& itemId, int32_t lastEventId,
                                         optional<int64_t> dateUpdated) = 0;
    virtual void onCollectionItemMetadataUpdated(int activityId, const ZSItemId& itemId,
                                                 optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
    virtual void onCollectionContextFetched(int activityId, const nlohmann::json& context,
                                            const std::string& revision, int32_t lastEventId) = 0;
    virtual void onCollectionContextUpdated(int activityId, const nlohmann::json& context,
                                            const std::string& revision, int32_t lastEventId,
                                            optional<int64_t> dateUpdated) = 0;
    virtual void onCollectionItemsQueried(int activityId, const Items& items, ZSQueryOrder order,
                                          const optional<std::string>& previousToken,
                                          const optional<std::string>& nextToken) = 0;
    virtual void onCollectionRemoved(int activityId) = 0;
    // An insert found an item under that key already, at itemUrl. Only a map
    // has keys to collide, so an observer without keys keeps this empty body.
    virtual void onCollectionItemAddConflictOccurred(int /*activityId*/, const std::string& /*itemUrl*/) {}
    virtual void onMutationSucceeded(int activityId, const ZSItemId& itemId, const std::string& itemUrl,
                                     const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                                     optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
    // The item no longer has the revision the mutation was made from.
    virtual void onMutationNeedsRetry(int activityId) = 0;
    virtual void onMetadataUpdated(int activityId, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) = 0;
};

}  // namespace qrx
