#pragma once

#include <memory>

#include "foundation/optional.h"
#include "jni/ChatListenerWrapper.h"
#include "messaging/data/IZMResult.h"

// Core callbacks that report to a Java listener. Each holds its own copy of the
// wrapper, so the listener stays alive until the callback has run, on whichever
// thread the core runs it.
namespace chat {

// onSuccess() or onError(ErrorInfo), after "<operation> succeeded. Calling java
// listener." or "... failed. ..." (debug, the given component). Both texts are
// static strings.
qrx::ZMResultCallback successErrorListenerLambda(const ChatListenerWrapper& listener, const char* component,
                                                 const char* operation);

// onSuccess(Long) with the value boxed by javaLongFromOptional, or onError(ErrorInfo).
qrx::ZMCallback<qrx::optional<int32_t>> optionalResultListenerLambda(const ChatListenerWrapper& listener,
                                                                     const char* component, const char* operation,
                                                                     int allowNull);

}  // namespace chat
