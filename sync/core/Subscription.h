#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qrx {

class ZSSubscribable;

// One object as sent to the subscription service.
struct Subscription {
    // One request concerning one object.
    struct Context {
        explicit Context(int64_t correlationId) : correlationId(correlationId) {}

        int64_t correlationId;
        bool pending = true;
        bool acknowledged = false;
    };

    enum Action : int32_t {
        Establish = 0,
        Cancel = 1,
    };

    // "establish", "cancel", or empty for any other value.
    static const char* actionName(int32_t action) {
        switch (action) {
            case Establish: return "establish";
            case Cancel: return "cancel";
            default: return "";
        }
    }

    std::shared_ptr<Context> establishContext;
    std::shared_ptr<Context> cancelContext;
    std::weak_ptr<ZSSubscribable> subscriber;
    std::string sid;
    std::string objectType;
};

}  // namespace qrx
