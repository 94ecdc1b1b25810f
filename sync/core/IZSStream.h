#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/ZSOperationResult.h"

namespace qrx {

// The synchronised stream as its users see it: a channel of published
// messages. Its futures fail with a ZErrorInfo, never with an exception.
class IZSStream {
public:
    using PublishResult = ZSOperationResult<std::string>;
    using VoidResult = ZSOperationResult<void>;

    // Set once, by the open or create, before the stream is handed out.
    virtual const std::string& getSid() const = 0;
    // Empty when there is none.
    virtual std::string getUniqueName() const = 0;
    // Seconds since the epoch.
    virtual optional<int64_t> getDateExpires() const = 0;
    // Sent at once, beside the queue of setTtl and removeStream; the result
    // holds the message's sid.
    virtual future<PublishResult> publishMessage(nlohmann::json message) = 0;
    // ttl in seconds.
    virtual future<VoidResult> setTtl(int ttl) = 0;
    virtual future<VoidResult> removeStream() = 0;
    // Keeps the stream subscribed to the messages published to it.
    virtual void subscribe() = 0;
    virtual void unsubscribe() = 0;
    virtual ~IZSStream() = default;
};

}  // namespace qrx
