#include "messaging/data/ZMAggregatedDelivery.h"

namespace qrx {

ZMDeliveryAmount parseDeliveryAmount(const std::string& text) {
    if (text == "some") return ZMDeliveryAmountSome;
    if (text == "all") return ZMDeliveryAmountAll;
    return ZMDeliveryAmountNone;
}

ZMAggregatedDelivery::ZMAggregatedDelivery(const std::shared_ptr<ZMJson>& delivery) {
    // The message always passes its "delivery" object; without one all stays none.
    if (!delivery) return;
    setTotal(delivery->getInt("total"));
    setRead(delivery->getString("read"));
    setUndelivered(delivery->getString("undelivered"));
    setDelivered(delivery->getString("delivered"));
    setFailed(delivery->getString("failed"));
    setSent(delivery->getString("sent"));
}

}  // namespace qrx
