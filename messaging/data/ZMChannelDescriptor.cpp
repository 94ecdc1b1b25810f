/*
 * Answers questions about one conversation from its JSON, looking keys up at each call and caching
 * nothing. Where a value can stand under several keys, the code tests for presence in a fixed
 * order and reads the first key found. Status, type, state and notification level are read as
 * words and mapped by shared conversion functions. Each getter uses json_ without a null check, so
 * the constructor must leave an object there.
 */
#include "messaging/data/ZMChannelDescriptor.h"

#include "messaging/data/descriptorJson.h"

namespace qrx {
namespace {

const std::string kConversationSid = "conversation_sid";
const std::string kChannelSid = "channel_sid";
const std::string kSid = "sid";
const std::string kNotificationLevel = "notification_level";
const std::string kNotificationLevelCamel = "notificationLevel";
const std::string kLastReadMessageIndex = "last_read_message_index";
const std::string kLastConsumedMessageIndex = "lastConsumedMessageIndex";
const std::string kSyncObjects = "sync_objects";
const std::string kState = "state";

}  // namespace

ZMChannelDescriptor::ZMChannelDescriptor(std::shared_ptr<ZMJson> json, std::string fallbackSid)
    : json_(descriptorJson(std::move(json), "channel list entry: error parsing json")),
      fallbackSid_(std::move(fallbackSid)) {}

// Gives back a reference to one of the constants above, which outlive the call. The list must not
// be empty, since its last element is read when no key matches.
const std::string& ZMChannelDescriptor::firstPresent(std::initializer_list<const std::string*> keys) const {
    for (const std::string* key : keys) {
        if (json_->hasKey(*key)) return *key;
    }
    return **(keys.end() - 1);
}

// Order decides: {"channel_sid":"A","sid":"B"} gives "A". A key that is present wins whatever its
// value; the fallback is used only when all three are absent.
std::string ZMChannelDescriptor::getSid() const {
    for (const std::string* key : {&kConversationSid, &kChannelSid, &kSid}) {
        if (json_->hasKey(*key)) return json_->getString(*key);
    }
    return fallbackSid_;
}

std::string ZMChannelDescriptor::getFriendlyName() const { return json_->getString("friendly_name"); }

std::string ZMChannelDescriptor::getAttributes() const { return json_->getString("attributes"); }

std::string ZMChannelDescriptor::getUniqueName() const { return json_->getString("unique_name"); }

std::string ZMChannelDescriptor::getDateUpdated() const { return json_->getString("date_updated"); }

std::string ZMChannelDescriptor::getDateCreated() const { return json_->getString("date_created"); }

std::string ZMChannelDescriptor::getCreatedBy() const { return json_->getString("created_by"); }

uint32_t ZMChannelDescriptor::getParticipantsCount() const { return json_->getUInt("participants_count"); }

uint32_t ZMChannelDescriptor::getMessagesCount() const { return json_->getUInt("messages_count"); }

// The optional keeps a missing count apart from a count of zero.
optional<int64_t> ZMChannelDescriptor::getUnreadMessagesCount() const {
    return json_->getOptionalInt64("unread_messages_count");
}

int32_t ZMChannelDescriptor::getStatus() const { return conversationStatusFromString(json_->getString("status")); }

std::string ZMChannelDescriptor::getSyncObjectName() const {
    // Once "sync_objects" is present, "channel" is no longer consulted, even if no object can be
    // read there and the name comes out empty.
    if (!json_->hasKey(kSyncObjects)) return json_->getString("channel");
    const std::shared_ptr<ZMJson> syncObjects = json_->getObject(kSyncObjects);
    return syncObjects ? syncObjects->getString("conversation") : std::string();
}

int32_t ZMChannelDescriptor::getType() const { return conversationTypeFromString(json_->getString("type")); }

int32_t ZMChannelDescriptor::getState() const {
    const std::shared_ptr<ZMJson> state = json_->getObject(kState);
    // Without a state object the answer is 0, whereas getStateDateUpdated answers with an empty
    // optional.
    return state ? conversationStateFromString(state->getString("current")) : 0;
}

ZMNotificationLevel ZMChannelDescriptor::getNotificationLevel() const {
    return notificationLevelFromString(json_->getString(firstPresent({&kNotificationLevel, &kNotificationLevelCamel})));
}

int64_t ZMChannelDescriptor::getLastReadMessageIndex() const {
    // With neither key present the second is looked up, and -1 goes along as the default, distinct
    // from index 0.
    return json_->getIndex(firstPresent({&kLastReadMessageIndex, &kLastConsumedMessageIndex}), -1);
}

optional<int64_t> ZMChannelDescriptor::getStateDateUpdated() const {
    const std::shared_ptr<ZMJson> state = json_->getObject(kState);
    if (!state) return {};
    return getJsonTimestamp(*state, "dateUpdated");
}

}  // namespace qrx
