#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMAggregatedDelivery.h"
#include "messaging/data/IZMessage.h"

namespace qrx {

// A message as its collection fills it from the list item and waits for it.
class ZMessageInternal : public IZMessage {
public:
    using Handler = ZMCallback<std::shared_ptr<IZMessage>>;
    using DeliveryUpdate = std::function<void(const std::shared_ptr<ZMAggregatedDeliveryInternal>&)>;

    // Once every field of the item is stored; runs the waiting handlers.
    virtual void initialize() = 0;
    // The handler gets this message once it is initialised.
    virtual void executeWhenInitialized(Handler handler) = 0;
    virtual void storeBody(const std::string& body) = 0;
    virtual void storeContentSid(const optional<std::string>& contentSid) = 0;
    virtual void storeSubject(const optional<std::string>& subject) = 0;
    virtual void storeAuthor(const std::string& author) = 0;
    virtual void storeAttributes(const std::string& attributes) = 0;
    virtual void storeChannel(const std::shared_ptr<IZMChannel>& channel) = 0;
    virtual void storeDateCreated(const std::string& dateCreated) = 0;
    virtual void storeSid(const std::string& sid) = 0;
    virtual void storeDateUpdated(const std::string& dateUpdated) = 0;
    virtual void storeLastUpdatedBy(const std::string& lastUpdatedBy) = 0;
    virtual int64_t getRawIndex() const = 0;
    virtual void storeMedias(const std::list<std::shared_ptr<IZMMedia>>& medias) = 0;
    virtual void storeMediaSid(const std::string& sid) = 0;
    virtual void storeMediaSize(int32_t size) = 0;
    virtual void storeMediaContentType(const std::string& contentType) = 0;
    virtual void storeMediaFileName(const std::string& fileName) = 0;
    // 1 for "media", else 0.
    virtual void storeType(const std::string& type) = 0;
    virtual void storeMemberSid(const std::string& memberSid) = 0;
    virtual void storeAggregatedDelivery(std::shared_ptr<ZMAggregatedDeliveryInternal> delivery) = 0;
    // Calls the update with the summary; nothing without one.
    virtual void updateAggregatedDelivery(const DeliveryUpdate& update) = 0;
};

}  // namespace qrx
