#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "messaging/data/IZMember.h"

namespace qrx {

class ZMChannelInternal;
class ZMUsersInternal;

// A participant as its collection fills it from the participants' map.
class ZMMemberInternal : public IZMember {
public:
    virtual void storeChannel(std::weak_ptr<ZMChannelInternal> channel) = 0;
    virtual void storeUsers(std::weak_ptr<ZMUsersInternal> users) = 0;
    virtual void storeSid(const std::string& sid) = 0;
    // -1 when no message is read.
    virtual void storeLastConsumedMessageIndex(int64_t index) = 0;
    virtual void storeLastConsumptionTimestamp(const std::string& timestamp) = 0;
    virtual void storeDateUpdated(const std::string& date) = 0;
    virtual void storeDateCreated(const std::string& date) = 0;
    // An empty text leaves no type.
    virtual void storeType(const std::string& type) = 0;
    virtual void storeAttributes(const std::string& attributes) = 0;
};

}  // namespace qrx
