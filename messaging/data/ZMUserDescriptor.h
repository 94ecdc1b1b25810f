/*
 * Declares the user list entry that answers from shared JSON and reaches the client only to fetch
 * the full user.
 */
#pragma once

#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMUserDescriptor.h"

namespace qrx {

class ZMClientInternal;

// Reads its JSON again on every call.
class ZMUserDescriptor final : public ZMUserDescriptorInternal {
public:
    ZMUserDescriptor(std::shared_ptr<ZMJson> json, std::weak_ptr<ZMClientInternal> client);

    void getUser(ZMCallback<std::shared_ptr<IZMUser>> callback) const override;
    std::string getFriendlyName() const override;
    std::string getAttributes() const override;
    std::string getIdentity() const override;
    bool isOnline() const override;
    bool isNotifiable() const override;
    std::string getUserInfoMap() const override;

private:
    // Only the pointer is const: a change made to the shared object elsewhere shows in the next
    // getter call.
    const std::shared_ptr<ZMJson> json_;
    // Weak, so a descriptor kept by the application does not keep the client alive.
    const std::weak_ptr<ZMClientInternal> client_;
};

}  // namespace qrx
