#pragma once

#include <memory>
#include <string>

namespace qrx {

class IZMChannel;

// One participant of a conversation.
class IZMember {
public:
    virtual std::string getIdentity() const = 0;
    // Empty when the conversation no longer exists.
    virtual std::shared_ptr<IZMChannel> getChannel() const = 0;
    virtual ~IZMember() = default;
};

}  // namespace qrx
