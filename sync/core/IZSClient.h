#pragma once

#include <chrono>
#include <memory>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/IZSDocumentObserver.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/IZSMapObserver.h"
#include "sync/core/IZSOpenOptions.h"
#include "sync/core/IZSStreamObserver.h"
#include "sync/core/ZSOperationResult.h"

namespace qrx {

// The entry point of data synchronisation: opens documents, lists, maps and
// streams and shuts its services down in order.
class IZSClient {
public:
    template <typename Interface>
    using OpenFuture = future<ZSOperationResult<std::shared_ptr<Interface>>>;
    using Timeout = optional<std::chrono::milliseconds>;

    virtual OpenFuture<IZSDocument> openDocument(std::weak_ptr<IZSDocumentObserver> observer,
                                                 const IZSOpenOptions& options, Timeout timeout) = 0;
    virtual OpenFuture<IZSList> openList(std::weak_ptr<IZSListObserver> observer, const IZSOpenOptions& options,
                                         Timeout timeout) = 0;
    virtual OpenFuture<IZSMap> openMap(std::weak_ptr<IZSMapObserver> observer, const IZSOpenOptions& options,
                                       Timeout timeout) = 0;
    virtual OpenFuture<IZSStream> openStream(std::weak_ptr<IZSStreamObserver> observer,
                                             const IZSOpenOptions& options, Timeout timeout) = 0;
    // The timeout bounds the wait for running activities only.
    virtual void shutdown(int timeoutMs) = 0;
    // Ends the process at once.
    virtual void simulateCrash() = 0;
    virtual ~IZSClient() = default;
};

}  // namespace qrx
