#pragma once

#include <string>

namespace qrx {

// One participant of a conversation.
class IZMember {
public:
    virtual std::string getIdentity() const = 0;
    virtual ~IZMember() = default;
};

}  // namespace qrx
