#pragma once

#include <cstdint>
#include <string>

namespace qrx {

// How many of a message's recipients reached a delivery step.
enum ZMDeliveryAmount : int32_t {
    ZMDeliveryAmountNone = 0,
    ZMDeliveryAmountSome = 1,
    ZMDeliveryAmountAll = 2,
};

// "some" and "all", exactly; every other text is none.
ZMDeliveryAmount parseDeliveryAmount(const std::string& text);

// The delivery summary of one message.
class IZMAggregatedDelivery {
public:
    virtual int32_t getTotal() const = 0;
    virtual ZMDeliveryAmount getRead() const = 0;
    virtual ZMDeliveryAmount getUndelivered() const = 0;
    virtual ZMDeliveryAmount getDelivered() const = 0;
    virtual ZMDeliveryAmount getFailed() const = 0;
    virtual ZMDeliveryAmount getSent() const = 0;
    virtual ~IZMAggregatedDelivery() = default;
};

// For the message that owns the summary; each text setter stores its amount.
class ZMAggregatedDeliveryInternal : public IZMAggregatedDelivery {
public:
    virtual void setTotal(int32_t total) = 0;
    virtual void setRead(const std::string& amount) = 0;
    virtual void setUndelivered(const std::string& amount) = 0;
    virtual void setDelivered(const std::string& amount) = 0;
    virtual void setFailed(const std::string& amount) = 0;
    virtual void setSent(const std::string& amount) = 0;
};

}  // namespace qrx
