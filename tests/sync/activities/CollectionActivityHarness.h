#pragma once

#include <string>

#include "tests/sync/activities/ActivityHarness.h"

namespace qrx::testing {

inline const std::string kListsUrl = kServiceAddr + "/v3/Lists";
inline const std::string kMapsUrl = kServiceAddr + "/v3/Maps";
inline const std::string kListUrl = kListsUrl + "/ES1";
inline const std::string kItemsUrl = kListUrl + "/Items";
inline const std::string kContextUrl = kListUrl + "/Context";

// The members a create and an open reply share, without the braces; extra
// members follow after a comma.
inline std::string describedCollection(const std::string& extra = {}) {
    return R"("sid":"ES1","revision":"5","last_event_id":8,"links":{"items":")" + kItemsUrl + R"(","context":")" +
           kContextUrl + R"("})" + (extra.empty() ? "" : "," + extra);
}

using CollectionActivityTest = ActivityTest;

}  // namespace qrx::testing
