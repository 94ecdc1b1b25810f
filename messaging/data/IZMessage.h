#pragma once

#include <memory>
#include <string>

namespace qrx {

class IZMChannel;

// One message of a conversation.
class IZMessage {
public:
    // Empty when the message belongs to no conversation (any more).
    virtual std::shared_ptr<IZMChannel> getChannel() const = 0;
    virtual std::string getAuthor() const = 0;
    virtual ~IZMessage() = default;
};

}  // namespace qrx
