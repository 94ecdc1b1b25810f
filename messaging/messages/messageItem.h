#pragma once

#include <string>

#include "foundation/ZMJson.h"
#include "foundation/optional.h"
#include "messaging/data/updateKinds.h"

namespace qrx {

class ZMessageInternal;

// The message list's item format: the keys a message is filled from when its
// item is first read, and the changed paths applied to it later.

// Stores every value of the item; missing values and values of another type
// store their defaults.
void storeMessageItem(ZMessageInternal& message, const ZMJson& item);

// Applies the value at the changed path of the new item. The update to report
// to the listener, when the path is one that is reported; nothing for the
// silently stored paths, for the other paths, and for a delivery counter of a
// message without a delivery summary.
optional<ZMMessageUpdate> applyMessageKeyChange(ZMessageInternal& message, const ZMJson& item,
                                                const std::string& path, const std::string& logId);

}  // namespace qrx
