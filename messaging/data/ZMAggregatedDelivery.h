/*
 * Holds a message's delivery summary as one total and five amounts, each in its own atomic. Words
 * given to the constructor or the string setters pass through store, which turns them into enum
 * values, and the getters load those back. Nothing ties the fields together, so a reader running
 * beside an update can meet a new total with an old amount.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMAggregatedDelivery.h"

namespace qrx {

// Copies its values out of the message's "delivery" object; the message's
// list events change them afterwards while Java threads read them. Each field
// is one atomic value, so no lock is needed and none is taken.
class ZMAggregatedDelivery final : public ZMAggregatedDeliveryInternal,
                                   public std::enable_shared_from_this<ZMAggregatedDelivery> {
public:
    explicit ZMAggregatedDelivery(const std::shared_ptr<ZMJson>& delivery);

    // Relaxed order is enough here because no other data is published through these values.
    int32_t getTotal() const override { return total_.load(std::memory_order_relaxed); }
    ZMDeliveryAmount getRead() const override { return read_.load(std::memory_order_relaxed); }
    ZMDeliveryAmount getUndelivered() const override { return undelivered_.load(std::memory_order_relaxed); }
    ZMDeliveryAmount getDelivered() const override { return delivered_.load(std::memory_order_relaxed); }
    ZMDeliveryAmount getFailed() const override { return failed_.load(std::memory_order_relaxed); }
    ZMDeliveryAmount getSent() const override { return sent_.load(std::memory_order_relaxed); }

    void setTotal(int32_t total) override { total_.store(total, std::memory_order_relaxed); }
    void setRead(const std::string& amount) override { store(read_, amount); }
    void setUndelivered(const std::string& amount) override { store(undelivered_, amount); }
    void setDelivered(const std::string& amount) override { store(delivered_, amount); }
    void setFailed(const std::string& amount) override { store(failed_, amount); }
    void setSent(const std::string& amount) override { store(sent_, amount); }

private:
    using Amount = std::atomic<ZMDeliveryAmount>;

    // Any word but "some" and "all", the empty string included, is stored as none, so "some"
    // followed by "" takes the field back to none.
    static void store(Amount& field, const std::string& amount) {
        field.store(parseDeliveryAmount(amount), std::memory_order_relaxed);
    }

    // The initial values count: the constructor returns before any setter when it gets no object.
    std::atomic<int32_t> total_{0};
    Amount read_{ZMDeliveryAmountNone};
    Amount undelivered_{ZMDeliveryAmountNone};
    Amount delivered_{ZMDeliveryAmountNone};
    Amount failed_{ZMDeliveryAmountNone};
    Amount sent_{ZMDeliveryAmountNone};
};

}  // namespace qrx
