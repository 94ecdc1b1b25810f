#pragma once

#include <jni.h>

#include <memory>
#include <set>
#include <string>

#include "foundation/future.h"
#include "transport/http/IZNHttpRequest.h"
#include "transport/http/IZNHttpResponse.h"
#include "transport/http/ZOperationResult.h"
#include "transport/plexwire/INativePlexwireObserver.h"

namespace qrx::plexwire {

// The platform transport: the native half of the Java websocket wrapper.
class INativePlexwire {
public:
    // The Java wrapper object.
    virtual jobject nativeRef() = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // Cancelling the future withdraws the request.
    virtual cancellable_future<ZOperationResult<std::shared_ptr<IZNHttpResponse>>> sendRequestImpl(
        std::shared_ptr<IZNHttpRequest> request) = 0;
    virtual cancellable_future<ZOperationResult<void>> updateToken(const std::string& token) = 0;
    // The message types the server is asked to push, sent before connect.
    virtual void populateInitRegistrations(const std::set<std::string>& messageTypes) = 0;
    virtual void addObserver(std::weak_ptr<INativePlexwireObserver> observer) = 0;
    virtual void removeObserver(std::weak_ptr<INativePlexwireObserver> observer) = 0;

protected:
    // Owners hold the implementation's own type (make_shared), never delete
    // through this interface.
    ~INativePlexwire() = default;
};

}  // namespace qrx::plexwire
