#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMember.h"

namespace qrx::testing {

// A participant that is only its identity, in no conversation.
class StubMember : public IZMember {
public:
    explicit StubMember(std::string identity = {}) : identity_(std::move(identity)) {}
    std::string getIdentity() const override { return identity_; }
    std::shared_ptr<IZMChannel> getChannel() const override { return nullptr; }

private:
    const std::string identity_;
};

}  // namespace qrx::testing
