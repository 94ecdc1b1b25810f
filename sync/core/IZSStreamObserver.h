#pragma once

#include <memory>

#include "sync/core/IZSStream.h"
#include "sync/core/StreamMessage.h"
#include "sync/core/ZSSubscriptionState.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

// What the application hears of a stream it opened.
class IZSStreamObserver {
public:
    // Called by the sync client, not by the stream.
    virtual void onOpened(const std::shared_ptr<IZSStream>& stream) = 0;
    // Once in the stream's life.
    virtual void onRemoved(bool ownRemoval) = 0;
    // ownPublish is true for the result of this stream's own publishMessage;
    // that message comes again, with false, when the service's event for it
    // arrives. Observers that must tell them apart compare the sids.
    virtual void onMessagePublished(bool ownPublish, const std::shared_ptr<const tessel::StreamMessage>& message) = 0;
    // A failed queued operation that reports its errors, or any failed publish.
    virtual void onError(const ZErrorInfo& error) = 0;
    virtual void onSubscriptionStateChanged(ZSSubscriptionState state) = 0;
    virtual ~IZSStreamObserver() = default;
};

}  // namespace qrx
