/*
 * Builds, registers, finds and tears down the native half of a Java client. Two process-wide
 * tables under gLiveMutex back this: the addresses of living contexts, against which a handle is
 * checked before it is used as a pointer, and Java's owning shares. Constructor and destructor
 * keep the first in step with the object's life, keepJavaShare and takeJavaShare manage the
 * second. The teardown runs once, on request or from the destructor, and stops the work before it
 * releases components and wrappers.
 */
#include "jni/ClientContext.h"

#include <map>
#include <set>

#include "foundation/ZLLogLine.h"
#include "jni/ClientListener.h"
#include "jni/ConfigurationProvider.h"
#include "jni/PlexwireObserver.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/nativeHandles.h"
#include "jni_loom/LocalFrame.h"
#include "notification/Client.h"

namespace chat {

namespace {

// Addresses of the client contexts that live now.
std::mutex gLiveMutex;
// Never freed, so the set outlasts static destruction and a context that dies late can still erase
// itself.
std::set<const ClientContext*>& liveContexts() {
    static auto* contexts = new std::set<const ClientContext*>();
    return *contexts;
}

// Java's shares of the contexts nativeCreate made, by address; under gLiveMutex.
std::map<const ClientContext*, std::shared_ptr<ClientContext>>& javaShares() {
    static auto* shares = new std::map<const ClientContext*, std::shared_ptr<ClientContext>>();
    return *shares;
}

constexpr char kClientContextAccessor[] = "getClientContextFromNativeHandle";

}  // namespace

ClientContext::ClientContext(const std::string& certificatesPem, jobject registrationListener,
                             std::shared_ptr<ClientListener> listener)
    : executor(std::make_shared<qrx::executors::ThreadedExecutor>(kExecutorThreads, "")),
      certificates(certificatesPem),
      listener(std::move(listener)),
      registrationListener(registrationListener, kErrorListenerSignature, "onSuccess", kNoArgumentSignature,
                           kBackupSuccessSignature),
      conversationCache([](JNIEnv* env, std::shared_ptr<qrx::IZMChannel> channel, ClientContext* client) {
          return newWrapper(env, javaClass::kConversationImpl, std::make_unique<ChannelContext>(std::move(channel), client));
      }),
      conversationListCache(entityContextFactory<qrx::IZMChannels>(javaClass::kConversations)),
      userCache(entityContextFactory<qrx::IZMUser>(javaClass::kUserImpl)),
      usersCache(entityContextFactory<qrx::IZMUsers>(javaClass::kUsers)),
      participantCache(entityContextFactory<qrx::IZMember>(javaClass::kParticipantImpl)) {
    // Registered last, when every member is built, so fromHandle cannot find a half-made context.
    std::lock_guard<std::mutex> lock(gLiveMutex);
    liveContexts().insert(this);
}

ClientContext::~ClientContext() {
    {
        // Erased first, so that no handle leads to a context being torn down. The scope ends
        // before shutdown, which would otherwise stop clients and threads with gLiveMutex held.
        std::lock_guard<std::mutex> lock(gLiveMutex);
        liveContexts().erase(this);
    }
    shutdown();
}

void ClientContext::shutdown() {
    // Held to the end: a call from another thread waits for the running teardown, and a write
    // through unlessShutDown either lands before it or is refused.
    std::lock_guard<std::mutex> lock(shutdownMutex);
    if (shutdownStarted.exchange(true)) return;
    if (auto client = load(messagingClient)) client->shutdown();
    if (auto transport = load(plexwire)) transport->disconnect();
    connectionState.store(connection_state::kDisconnected);
    // From a worker (a listener callback) the pool detaches that worker, which
    // keeps the pool alive until the callback has returned.
    if (auto pool = load(executor)) pool->stop();
    // Drops this context's shares only; a thread that loaded a component earlier keeps it alive
    // until it is done.
    publish(executor, {});
    publish(notificationClient, {});
    publish(messagingClient, {});
    publish(plexwire, {});
    publish(plexwireObserver, {});
    // The forwarder stays: the messaging client held it only weakly, and an
    // event still being delivered on this thread holds its own share.
    publish(configurationProvider, {});
    certificates.clear();
    {
        jni_loom::LocalFrame frame;
        conversationCache.clear();
        conversationListCache.clear();
        userCache.clear();
        usersCache.clear();
        participantCache.clear();
        javaClient = jni_loom::GlobalRef();
    }
}

jlong ClientContext::keepJavaShare(std::shared_ptr<ClientContext> context) {
    // Handle and key are both taken before the move, after which context is empty.
    const jlong handle = jni_loom::jlongFromPointer(context.get());
    std::lock_guard<std::mutex> lock(gLiveMutex);
    const ClientContext* address = context.get();
    javaShares()[address] = std::move(context);
    return handle;
}

std::shared_ptr<ClientContext> ClientContext::takeJavaShare(jlong handle) {
    auto* context = jni_loom::pointerFromJlong<ClientContext>(handle);
    std::lock_guard<std::mutex> lock(gLiveMutex);
    // The pointer is only compared, never followed, so a stale or repeated handle simply yields
    // null.
    auto found = javaShares().find(context);
    if (found == javaShares().end()) return nullptr;
    // Moved out rather than destroyed by the erase: if this is the last share, the context dies in
    // the caller, after the lock is released. Its destructor locks gLiveMutex itself and would
    // deadlock here.
    auto share = std::move(found->second);
    javaShares().erase(found);
    return share;
}

ClientContext* ClientContext::fromHandle(jlong handle) {
    auto* context = jni_loom::pointerFromJlong<ClientContext>(handle);
    std::lock_guard<std::mutex> lock(gLiveMutex);
    // The result owns nothing and stays valid only while some owner keeps the context.
    return liveContexts().count(context) ? context : nullptr;
}

ClientContext* getClientContextFromNativeHandle(JNIEnv* env, jobject client, const char* logComponent) {
    return ClientContext::fromHandle(readNativeHandle(env, client, kClientContextAccessor, logComponent));
}

ClientContext* clientContextFromHandleField(JNIEnv* env, jobject client, jfieldID nativeHandle,
                                            const char* logComponent) {
    return ClientContext::fromHandle(
        readNativeHandle(env, client, nativeHandle, kClientContextAccessor, logComponent));
}

std::shared_ptr<qrx::IZMClient> getClientPtrFromNativeHandle(JNIEnv* env, jobject client, const char* logComponent) {
    constexpr char kAccessor[] = "getClientPtrFromNativeHandle";
    const jlong handle = readNativeHandle(env, client, kAccessor, logComponent);
    ClientContext* context = ClientContext::fromHandle(handle);
    if (!context) {
        if (client) logAccessorWarning(logComponent, kAccessor, " detected null messagingClientContext");
        return nullptr;
    }
    // Still empty for a live context before the client is published and after shutdown.
    return ClientContext::load(context->messagingClient);
}

}  // namespace chat
