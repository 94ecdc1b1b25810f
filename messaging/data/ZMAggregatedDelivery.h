#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMAggregatedDelivery.h"

namespace qrx {

// Copies its values out of the message's "delivery" object; only the message
// changes them afterwards.
class ZMAggregatedDelivery final : public ZMAggregatedDeliveryInternal,
                                   public std::enable_shared_from_this<ZMAggregatedDelivery> {
public:
    explicit ZMAggregatedDelivery(const std::shared_ptr<ZMJson>& delivery);

    int32_t getTotal() const override { return total_; }
    ZMDeliveryAmount getRead() const override { return read_; }
    ZMDeliveryAmount getUndelivered() const override { return undelivered_; }
    ZMDeliveryAmount getDelivered() const override { return delivered_; }
    ZMDeliveryAmount getFailed() const override { return failed_; }
    ZMDeliveryAmount getSent() const override { return sent_; }

    void setTotal(int32_t total) override { total_ = total; }
    void setRead(const std::string& amount) override { read_ = deliveryAmountFromString(amount); }
    void setUndelivered(const std::string& amount) override { undelivered_ = deliveryAmountFromString(amount); }
    void setDelivered(const std::string& amount) override { delivered_ = deliveryAmountFromString(amount); }
    void setFailed(const std::string& amount) override { failed_ = deliveryAmountFromString(amount); }
    void setSent(const std::string& amount) override { sent_ = deliveryAmountFromString(amount); }

private:
    int32_t total_ = 0;
    ZMDeliveryAmount read_ = ZMDeliveryAmountNone;
    ZMDeliveryAmount undelivered_ = ZMDeliveryAmountNone;
    ZMDeliveryAmount delivered_ = ZMDeliveryAmountNone;
    ZMDeliveryAmount failed_ = ZMDeliveryAmountNone;
    ZMDeliveryAmount sent_ = ZMDeliveryAmountNone;
};

}  // namespace qrx
