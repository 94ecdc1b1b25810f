#pragma once

#include <nlohmann/json.hpp>

#include "sync/activities/IZSCollectionActivityObserver.h"
#include "sync/activities/ZSItemQueryResult.h"

namespace qrx {

// The "items" of an open reply or of a query page, in the reply's order (the
// values in key order when "items" is an object). A reply that is no object,
// or whose "items" is neither array nor object, has none. Each item needs
// "url", "revision", "last_event_id", "data" and its id: "index" in a list
// (object type 1), "key" in a map (2); the other one is not read. One item
// that lacks a member or has one of another type raises a JSON error for the
// whole reply.
IZSCollectionActivityObserver::Items readCollectionItems(const nlohmann::json& reply, int objectType);

}  // namespace qrx
