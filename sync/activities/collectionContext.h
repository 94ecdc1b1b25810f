#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/ZUri.h"

// What the context fetch and update of a list or map share: the address, and
// the collection's state that both replies report under the type word
// ("list" or "map").
namespace qrx::collection_context {

// The context URL with "Metadata" set to the type word, after any query the
// URL has; the URI parser's std::invalid_argument for a URL it cannot read.
ZUri address(const std::string& contextUrl, int objectType);

// The reply's member named by the type word; a JSON error when it is missing.
// Reading from it raises a JSON error when it is no object.
const nlohmann::json& collectionState(const nlohmann::json& reply, int objectType);

}  // namespace qrx::collection_context
