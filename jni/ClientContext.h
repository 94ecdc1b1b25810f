#pragma once

#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ThreadedExecutor.h"
#include "jni/CertificateCollection.h"
#include "jni/EntityCache.h"
#include "jni/accessors.h"
#include "jni/connectionState.h"
#include "jni/contexts.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/ListenerWrapper.h"
#include "messaging/data/IZMClient.h"
#include "transport/plexwire/IClient.h"

namespace qrx::notification {
class Client;
}

namespace chat {

class ClientListener;
class PlexwireObserver;

// The native half of one Java client, behind its nativeHandle: everything the
// exports reach the client through. Made by nativeCreate, freed by the client's
// dispose export. While it lives it is in the set of live client contexts: a handle
// of any other value is no client.
class ClientContext {
public:
    ClientContext(const std::string& certificatesPem, jobject registrationListener,
                  std::shared_ptr<ClientListener> listener);
    ~ClientContext();

    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;

    // The live context a handle (a field or an argument) stands for, else null.
    static ClientContext* fromHandle(jlong handle);

    std::shared_ptr<qrx::executors::ThreadedExecutor> executor;
    CertificateCollection certificates;
    std::shared_ptr<qrx::IZDConfigurationProvider> configurationProvider;
    std::shared_ptr<qrx::IZMClient> messagingClient;
    std::shared_ptr<ClientListener> listener;
    jni_loom::ListenerWrapper registrationListener;
    std::shared_ptr<qrx::plexwire::IClient> plexwire;
    std::shared_ptr<PlexwireObserver> plexwireObserver;
    std::shared_ptr<qrx::notification::Client> notificationClient;
    // The transport's state, written by its observer; disconnected until its first event.
    std::atomic<int32_t> connectionState{connection_state::kDisconnected};
    EntityCache<qrx::IZMChannel> conversationCache;
    EntityCache<qrx::IZMChannels> conversationListCache;
    EntityCache<qrx::IZMUser> userCache;
    EntityCache<qrx::IZMUsers> usersCache;
    EntityCache<qrx::IZMember> participantCache;
    jni_loom::GlobalRef javaClient;
    bool useFcm = false;
    std::mutex shutdownMutex;
    std::atomic<bool> shutdownStarted{false};

    static constexpr int32_t kExecutorThreads = 16;
};

// The client context of a ConversationsClientImpl; null, without a line, for a handle
// that is 0 or no live client context.
ClientContext* getClientContextFromNativeHandle(JNIEnv* env, jobject client,
                                                const char* logComponent = component::kChatClient);
// Its messaging client; empty, after "getClientPtrFromNativeHandle detected null
// messagingClientContext", when there is no client context.
std::shared_ptr<qrx::IZMClient> getClientPtrFromNativeHandle(JNIEnv* env, jobject client,
                                                             const char* logComponent = component::kChatClient);
// getClientContextFromNativeHandle, lines included, with the client class's
// nativeHandle field looked up beforehand.
ClientContext* clientContextFromHandleField(JNIEnv* env, jobject client, jfieldID nativeHandle,
                                            const char* logComponent);

}  // namespace chat
