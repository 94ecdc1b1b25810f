#pragma once

#include <string>

namespace qrx {

// A user the client follows.
class IZMUser {
public:
    virtual std::string getIdentity() const = 0;
    virtual ~IZMUser() = default;
};

}  // namespace qrx
