#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMResult.h"

namespace qrx {

class IZMAggregatedDelivery;
class IZMChannel;
class IZMDeliveryReceipt;
class IZMMedia;
class IZMember;
class IZMessages;

// One message of a conversation. Getters give copies of the current values.
class IZMessage {
public:
    using Medias = std::list<std::shared_ptr<IZMMedia>>;
    using Receipts = std::list<std::shared_ptr<IZMDeliveryReceipt>>;
    using ReceiptsCallback = ZMCallback<Receipts>;

    // 1 for a media message, 0 otherwise.
    virtual int32_t getType() const = 0;
    virtual std::string getAuthor() const = 0;
    virtual optional<std::string> getSubject() const = 0;
    virtual optional<std::string> getContentSid() const = 0;
    virtual std::string getBody() const = 0;
    // Empty when the message belongs to no conversation (any more).
    virtual std::shared_ptr<IZMChannel> getChannel() const = 0;
    virtual std::shared_ptr<IZMessages> getMessages() const = 0;
    virtual std::string getSid() const = 0;
    virtual std::string getDateCreated() const = 0;
    virtual std::string getDateUpdated() const = 0;
    virtual std::string getLastUpdatedBy() const = 0;
    // False, leaving `index` alone, while the index is unknown.
    virtual bool getMessageIndex(int64_t& index) const = 0;
    virtual std::string getAttributes() const = 0;
    // The attachments of those categories, in the message's order.
    virtual Medias getMediaByCategories(const std::set<std::string>& categories) const = 0;
    virtual std::string getMediaSid() const = 0;
    virtual int32_t getMediaSize() const = 0;
    virtual std::string getMediaContentType() const = 0;
    virtual std::string getMediaFileName() const = 0;
    virtual std::string getMemberSid() const = 0;
    // The author's participant, or empty.
    virtual std::shared_ptr<IZMember> getMember() const = 0;
    // Empty until the message has a delivery summary.
    virtual std::shared_ptr<IZMAggregatedDelivery> getAggregatedDelivery() const = 0;
    // Every page of the detailed receipts, answered once.
    virtual void getDeliveryReceipts(ReceiptsCallback callback) = 0;
    virtual void setBody(const std::string& body, ZMResultCallback callback) = 0;
    virtual void setAttributes(const std::string& attributes, ZMResultCallback callback) = 0;
    virtual ~IZMessage() = default;
};

}  // namespace qrx
