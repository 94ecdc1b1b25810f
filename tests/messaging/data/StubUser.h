#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMUser.h"

namespace qrx::testing {

// A user that is only its identity: for tests that need a user to pass
// around, not one that subscribes or edits.
class StubUser : public IZMUser {
public:
    explicit StubUser(std::string identity = {}) : identity_(std::move(identity)) {}

    void subscribe(SubscribeCallback) override {}
    void unsubscribe() override {}
    bool isSubscribed() const override { return false; }
    std::string getFriendlyName() const override { return {}; }
    std::string getAttributes() const override { return "{}"; }
    std::string getIdentity() const override { return identity_; }
    bool isOnline() const override { return false; }
    bool isNotifiable() const override { return false; }
    void setFriendlyName(const std::string&, ZMResultCallback) override {}
    void setAttributes(const std::string&, ZMResultCallback) override {}

private:
    const std::string identity_;
};

}  // namespace qrx::testing
