/*
 * Builds the stream, single stream and messages addresses by extension, each from the one before,
 * for stream activity tests.
 */
#pragma once

#include <string>

#include "tests/sync/activities/ActivityHarness.h"

namespace qrx::testing {

inline const std::string kStreamsUrl = kServiceAddr + "/v3/Streams";
inline const std::string kStreamUrl = kStreamsUrl + "/TO1";
inline const std::string kMessagesUrl = kStreamUrl + "/Messages";

using StreamActivityTest = ActivityTest;

}  // namespace qrx::testing
