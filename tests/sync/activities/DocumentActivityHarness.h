/*
 * Derives the documents address and one document's address from the service address, for the
 * document activity tests.
 */
#pragma once

#include <string>

#include "tests/sync/activities/ActivityHarness.h"

namespace qrx::testing {

inline const std::string kDocumentsUrl = kServiceAddr + "/v3/Documents";
inline const std::string kDocumentUrl = kDocumentsUrl + "/ET1";

using DocumentActivityTest = ActivityTest;

}  // namespace qrx::testing
