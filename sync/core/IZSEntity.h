#pragma once

#include <memory>
#include <string>

namespace qrx {

// An open sync object as the registry sees it.
class IZSEntity {
public:
    // Known once the entity is open.
    virtual const std::string& getSid() const = 0;
    // Lets a live entity take over the state of a newly opened duplicate.
    virtual void updateFrom(const std::shared_ptr<IZSEntity>& other) = 0;
    virtual ~IZSEntity() = default;
};

}  // namespace qrx
