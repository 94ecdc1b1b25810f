#pragma once

#include <memory>

#include "jni/ChatListenerWrapper.h"
#include "messaging/data/IZMResult.h"
#include "messaging/data/IZMUser.h"

namespace chat {

class ClientContext;

// The completion of a user fetched and subscribed (by the user list or by a
// participant): onSuccess with the user's cached UserImpl, or onError(ErrorInfo).
// It holds the client context weakly and drops its Java call once the client is
// gone or shutting down, when the cache that would hold the wrapper is cleared.
qrx::ZMCallback<std::shared_ptr<qrx::IZMUser>> userListenerLambda(const ChatListenerWrapper& listener,
                                                                  ClientContext& clientContext);

}  // namespace chat
