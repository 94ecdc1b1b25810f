#pragma once

namespace qrx {

// The client's registry of users, as the application sees it.
class IZMUsers {
public:
    virtual ~IZMUsers() = default;
};

}  // namespace qrx
