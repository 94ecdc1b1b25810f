#pragma once

#include <cstdint>
#include <string>

namespace qrx {

// What a participant to add is: type 1 a chat participant (its identity),
// type 2 a non-chat participant (its address and proxy address).
class IZMemberOptions {
public:
    virtual int32_t getType() const = 0;
    virtual std::string getIdentity() const = 0;
    virtual std::string getAddress() const = 0;
    virtual std::string getProxyAddress() const = 0;
    // JSON text; empty sends none.
    virtual std::string getAttributes() const = 0;
    virtual ~IZMemberOptions() = default;
};

}  // namespace qrx
