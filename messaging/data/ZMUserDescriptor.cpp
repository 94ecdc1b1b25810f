/*
 * Presents one entry of a user list, looking up each value in the entry's JSON when asked. To get
 * the full user it passes its identity and user-info map name to the client.
 */
#include "messaging/data/ZMUserDescriptor.h"

#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/descriptorJson.h"

namespace qrx {

// The getters use json_ without a null check, so it must point to an object from here on.
ZMUserDescriptor::ZMUserDescriptor(std::shared_ptr<ZMJson> json, std::weak_ptr<ZMClientInternal> client)
    : json_(descriptorJson(std::move(json), "user list entry: error parsing json")), client_(std::move(client)) {}

void ZMUserDescriptor::getUser(ZMCallback<std::shared_ptr<IZMUser>> callback) const {
    // Once the client is gone nothing is fetched and the callback is not called.
    if (const auto client = client_.lock()) client->fetchUser(getIdentity(), getUserInfoMap(), std::move(callback));
}

std::string ZMUserDescriptor::getFriendlyName() const { return json_->getString("friendly_name"); }

std::string ZMUserDescriptor::getAttributes() const { return json_->getString("attributes"); }

std::string ZMUserDescriptor::getIdentity() const { return json_->getString("identity"); }

bool ZMUserDescriptor::isOnline() const { return json_->getBool("is_online"); }

bool ZMUserDescriptor::isNotifiable() const { return json_->getBool("is_notifiable"); }

std::string ZMUserDescriptor::getUserInfoMap() const {
    // An entry without "sync_objects" gives an empty map name, which getUser passes on as it is.
    const std::shared_ptr<ZMJson> syncObjects = json_->getObject("sync_objects");
    return syncObjects ? syncObjects->getString("user_info_map") : std::string();
}

}  // namespace qrx
