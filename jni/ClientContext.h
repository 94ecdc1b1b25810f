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
//
// The fields the creation thread fills (and the executor, which shutdown lets go)
// are read and written only through std::atomic_load / std::atomic_store: Java
// threads and the executor read them while that thread runs.
class ClientContext : public std::enable_shared_from_this<ClientContext> {
public:
    ClientContext(const std::string& certificatesPem, jobject registrationListener,
                  std::shared_ptr<ClientListener> listener);
    ~ClientContext();

    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;

    // The live context a handle (a field or an argument) stands for, else null.
    static ClientContext* fromHandle(jlong handle);

    // Java's share of a context made by nativeCreate, kept under its handle until
    // the dispose export takes it back; the creation thread and running
    // completions hold shares of their own, and the last owner frees the context.
    static jlong keepJavaShare(std::shared_ptr<ClientContext> context);
    // Java's share, taken out; empty when the handle holds none.
    static std::shared_ptr<ClientContext> takeJavaShare(jlong handle);

    // Once: shuts the messaging client down, disconnects the transport, stops
    // the executor and lets every component go, then disposes the cached Java
    // wrappers. Later calls return at once. On one of the executor's workers
    // (a listener callback) that worker is left to end by itself.
    void shutdown();
    bool isShutDown() const { return shutdownStarted.load(); }

    // Runs the write unless shutdown has begun: then false. A write that gets
    // in is seen, and let go, by the shutdown.
    template <typename Write>
    bool unlessShutDown(Write&& write) {
        std::lock_guard<std::mutex> lock(shutdownMutex);
        if (shutdownStarted.load()) return false;
        write();
        return true;
    }
    template <typename T>
    bool publishUnlessShutDown(std::shared_ptr<T>& field, std::shared_ptr<T> value) {
        return unlessShutDown([&] { publish(field, std::move(value)); });
    }

    template <typename T>
    static std::shared_ptr<T> load(const std::shared_ptr<T>& field) {
        return std::atomic_load(&field);
    }
    template <typename T>
    static void publish(std::shared_ptr<T>& field, std::shared_ptr<T> value) {
        std::atomic_store(&field, std::move(value));
    }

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
    // Written by the registration export while payloads are handed over.
    std::atomic<bool> useFcm{false};
    std::mutex shutdownMutex;
    std::atomic<bool> shutdownStarted{false};

    static constexpr int32_t kExecutorThreads = 16;
    // What a listener hears of work that meets the shutdown.
    static constexpr jint kShutdownCode = 101;
    static constexpr char kShutdownMessage[] = "Shutdown in progress";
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
