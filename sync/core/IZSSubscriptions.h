#pragma once

#include <memory>
#include <string>

namespace qrx {

class ZSSubscribable;

// What the entities ask of the subscriptions.
class IZSSubscriptions {
public:
    virtual void add(const std::shared_ptr<ZSSubscribable>& subscriber) = 0;
    virtual void remove(const std::string& sid) = 0;
    // 1: the transport came up; 2: the time to live ended.
    virtual void resubscribeAll(int reason) = 0;
    virtual ~IZSSubscriptions() = default;
};

}  // namespace qrx
