#pragma once

#include <cstdint>
#include <string>

namespace qrx {

// The last message of a conversation, as its document tells it.
class IZMMessageDescriptor {
public:
    virtual const std::string& getSid() const = 0;
    virtual const std::string& getAuthor() const = 0;
    // As the service wrote it.
    virtual const std::string& getTimestamp() const = 0;
    virtual int64_t getIndex() const = 0;
    virtual ~IZMMessageDescriptor() = default;
};

// For the single owner that keeps the descriptor up to date.
class ZMMessageDescriptorInternal : public IZMMessageDescriptor {
public:
    virtual void setSid(std::string sid) = 0;
    virtual void setAuthor(std::string author) = 0;
    virtual void setTimestamp(std::string timestamp) = 0;
    virtual void setIndex(int64_t index) = 0;
};

}  // namespace qrx
