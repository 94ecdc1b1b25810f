/*
 * Copies the JSON item of a message into the message object, either whole or one changed key at a
 * time. A whole item goes through storeMessageItem, which reads the named fields and the
 * attachments. A changed key goes through applyMessageKeyChange, which looks its path up in two
 * tables, first the message fields and then the delivery counters. Its result tells the caller
 * which kind of update to announce, or is empty when there is none.
 */
#include "messaging/messages/messageItem.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>

#include "commands/commandReplies.h"
#include "messaging/data/ZMAggregatedDelivery.h"
#include "messaging/data/ZMMedia.h"
#include "messaging/data/ZMessageInternal.h"
#include "messaging/messages/ZMessages.h"

namespace qrx {
namespace {

constexpr char kMediaKey[] = "media";
constexpr char kMediasKey[] = "medias";
constexpr char kDeliveryKey[] = "delivery";
constexpr char kCategoryKey[] = "category";
// The category of the single attachment of the older item form.
constexpr char kLegacyMediaCategory[] = "media";

// A missing object gives a null summary, so a change that leaves no object at the delivery path
// clears the summary the message had.
std::shared_ptr<ZMAggregatedDeliveryInternal> deliveryOf(const std::shared_ptr<ZMJson>& object) {
    return object ? std::make_shared<ZMAggregatedDelivery>(object) : nullptr;
}

void storeMedia(ZMessageInternal& message, const ZMJson& item) {
    const std::shared_ptr<ZMJson> media = item.getObject(kMediaKey);
    // The single-attachment fields are written only when the item has this object; otherwise the
    // message keeps the values it had.
    if (media) {
        message.storeMediaFileName(media->getString("filename"));
        message.storeMediaSid(media->getString("sid"));
        const uint32_t size = media->getUInt("size");
        // The size is capped before the cast because the message stores a signed number:
        // 3000000000 becomes 2147483647 instead of turning negative.
        message.storeMediaSize(static_cast<int32_t>(std::min<uint32_t>(size, std::numeric_limits<int32_t>::max())));
        message.storeMediaContentType(media->getString("contentType"));
    }
    ZMJson::List objects;
    item.getObjectList(kMediasKey, objects);
    // The single attachment stands in only when the list is empty. An item carrying both forms
    // would otherwise show that attachment twice.
    if (objects.empty() && media) {
        // A copy: the item itself stays as the list holds it.
        auto legacy = std::make_shared<ZMJson>(media->dump());
        legacy->setString(kCategoryKey, kLegacyMediaCategory);
        objects.push_back(std::move(legacy));
    }
    IZMessage::Medias medias;
    for (const std::shared_ptr<ZMJson>& object : objects) medias.push_back(std::make_shared<ZMMedia>(object));
    // Stored even when empty, so an item without attachments replaces an earlier list.
    message.storeMedias(medias);
}

using Setter = void (ZMAggregatedDeliveryInternal::*)(const std::string&);

// One row for each counter inside the delivery summary. The path serves both to match the changed
// key and to read the new value from the item.
struct DeliveryCounter {
    const char* path;
    const char* line;
    Setter setter;  // none: the total, an integer
};

// The total has no setter here because it is read as an integer, while the other counters are
// passed on as strings.
const DeliveryCounter kDeliveryCounters[] = {
    {"/delivery/total", "messages: /delivery/total/ edited", nullptr},
    {"/delivery/read", "messages: /delivery/read/ edited", &ZMAggregatedDeliveryInternal::setRead},
    {"/delivery/undelivered", "messages: /delivery/undelivered/ edited", &ZMAggregatedDeliveryInternal::setUndelivered},
    {"/delivery/delivered", "messages: /delivery/delivered/ edited", &ZMAggregatedDeliveryInternal::setDelivered},
    {"/delivery/failed", "messages: /delivery/failed/ edited", &ZMAggregatedDeliveryInternal::setFailed},
    {"/delivery/sent", "messages: /delivery/sent/ edited", &ZMAggregatedDeliveryInternal::setSent},
};

using Apply = std::function<void(ZMessageInternal&, const ZMJson&, const std::string&)>;

// One row for each message field that can change by itself. An empty update means the new value is
// stored but no update is reported to the caller.
struct KeyChange {
    const char* path;
    const char* line;
    optional<ZMMessageUpdate> update;
    Apply apply;
};

const std::vector<KeyChange>& keyChanges() {
    using namespace message_updates;
    // Built on the first call and shared afterwards; the language makes that first construction
    // safe between threads.
    static const std::vector<KeyChange> changes = {
        {"/text", "messages: /text/ edited", kBody,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) { m.storeBody(j.getStringByPointer(p)); }},
        {"/subject", "messages: /subject/ edited", kSubject,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) {
             // Read as optional, so a subject that is absent stays distinct from one that is an
             // empty string.
             m.storeSubject(j.getOptionalStringByPointer(p));
         }},
        {"/contentSid", "messages: /contentSid/ edited", std::nullopt,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) {
             m.storeContentSid(j.getOptionalStringByPointer(p));
         }},
        {"/dateUpdated", "messages: /date updated/ edited", std::nullopt,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) {
             m.storeDateUpdated(j.getStringByPointer(p));
         }},
        {"/dateCreated", "messages: /date created/ edited", std::nullopt,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) {
             m.storeDateCreated(j.getStringByPointer(p));
         }},
        {"/lastUpdatedBy", "messages: /updatedby/ edited", std::nullopt,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) {
             m.storeLastUpdatedBy(j.getStringByPointer(p));
         }},
        {"/attributes", "messages: /attributes/ edited", kAttributes,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) {
             m.storeAttributes(j.getStringByPointer(p));
         }},
        {"/delivery", "messages: /delivery/ edited", kAggregatedDelivery,
         [](ZMessageInternal& m, const ZMJson& j, const std::string& p) {
             m.storeAggregatedDelivery(deliveryOf(j.getObjectByPointer(p)));
         }},
    };
    return changes;
}

}  // namespace

void storeMessageItem(ZMessageInternal& message, const ZMJson& item) {
    message.storeBody(item.getString("text"));
    message.storeSubject(item.getOptionalString("subject"));
    message.storeContentSid(item.getOptionalString("contentSid"));
    message.storeAuthor(item.getString("author"));
    message.storeDateCreated(item.getString("timestamp"));
    message.storeSid(item.getString("sid"));
    message.storeDateUpdated(item.getString("dateUpdated"));
    message.storeLastUpdatedBy(item.getString("lastUpdatedBy"));
    message.storeAttributes(item.getString("attributes"));
    message.storeType(item.getString("type"));
    storeMedia(message, item);
    // Unlike a change of the delivery key, a whole item without a delivery object leaves the
    // existing summary in place.
    if (auto delivery = item.getObject(kDeliveryKey)) message.storeAggregatedDelivery(deliveryOf(delivery));
    message.storeMemberSid(item.getString("memberSid"));
}

// Paths must match exactly, so a key nested under a listed one, such as /attributes/x, changes
// nothing and gives an empty result. For /delivery/read, the first table has no equal entry, since
// /delivery alone differs; the second finds the row, setRead receives the string at that path, and
// the aggregated delivery update is returned.
optional<ZMMessageUpdate> applyMessageKeyChange(ZMessageInternal& message, const ZMJson& item,
                                                const std::string& path, const std::string& logId) {
    for (const KeyChange& change : keyChanges()) {
        if (path != change.path) continue;
        change.apply(message, item, path);
        vrtLog(LogLevel::Debug) << CommandTag{logId} << change.line;
        return change.update;
    }
    for (const DeliveryCounter& counter : kDeliveryCounters) {
        if (path != counter.path) continue;
        // Stays false if the message does not run the function below, in which case no counter was
        // changed and no update is reported. The function captures locals by reference and the
        // flag is read straight after the call, so it has to run before the call returns.
        bool applied = false;
        message.updateAggregatedDelivery([&](ZMAggregatedDeliveryInternal& delivery) {
            vrtLog(LogLevel::Debug) << CommandTag{logId} << counter.line;
            if (counter.setter) {
                (delivery.*counter.setter)(item.getStringByPointer(path));
            } else {
                // A total that cannot be read as an integer is stored as 0.
                delivery.setTotal(item.getIntByPointer(path).value_or(0));
            }
            applied = true;
        });
        // Raised once the summary's lock, if any, is let go.
        return applied ? optional<ZMMessageUpdate>(message_updates::kAggregatedDelivery) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qrx
