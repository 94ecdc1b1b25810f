#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMessage.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

class ZMAggregatedDeliveryInternal;

// A message as its collection fills it from the list item. The stores notify
// nobody; initialize marks the item complete.
class ZMessageInternal : public IZMessage {
public:
    // Called with status 200 and the message once its item has arrived.
    using Handler = ZMCallback<std::shared_ptr<IZMessage>>;
    using DeliveryUpdate = std::function<void(ZMAggregatedDeliveryInternal&)>;

    virtual void initialize() = 0;
    virtual void executeWhenInitialized(Handler handler) = 0;
    // Answers the handlers still waiting with the error: their item can no
    // longer arrive. Nothing once the message is initialised.
    virtual void abandonWaitingHandlers(const ZErrorInfo& error) = 0;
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
    // The index as stored, -1 while unknown.
    virtual int64_t getRawIndex() const = 0;
    virtual void storeMedias(const Medias& medias) = 0;
    virtual void storeMediaSid(const std::string& mediaSid) = 0;
    virtual void storeMediaSize(int32_t mediaSize) = 0;
    virtual void storeMediaContentType(const std::string& mediaContentType) = 0;
    virtual void storeMediaFileName(const std::string& mediaFileName) = 0;
    // The item's type text: "media" makes a media message.
    virtual void storeType(const std::string& type) = 0;
    virtual void storeMemberSid(const std::string& memberSid) = 0;
    // An empty pointer clears the summary.
    virtual void storeAggregatedDelivery(std::shared_ptr<ZMAggregatedDeliveryInternal> delivery) = 0;
    // Runs the update on the stored summary; nothing when there is none.
    virtual void updateAggregatedDelivery(const DeliveryUpdate& update) = 0;
};

}  // namespace qrx
