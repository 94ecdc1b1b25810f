/*
 * Builds the context address of a list or map and picks the collection's state out of a reply,
 * both by the same type word.
 */
#include "sync/activities/collectionContext.h"

#include "sync/activities/activityRules.h"
#include "sync/core/ZSCoreDataActivity.h"

namespace qrx::collection_context {

ZUri address(const std::string& contextUrl, int objectType) {
    ZUri uri(contextUrl);
    uri.addQueryParam("Metadata", ZSCoreDataActivity::objectTypeName(objectType));
    return uri;
}

const nlohmann::json& collectionState(const nlohmann::json& reply, int objectType) {
    // Refers into reply, which must stay alive meanwhile.
    return activity_rules::requiredValue(reply, ZSCoreDataActivity::objectTypeName(objectType));
}

}  // namespace qrx::collection_context
