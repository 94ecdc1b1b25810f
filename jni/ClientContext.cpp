#include "jni/ClientContext.h"

#include <set>

#include "jni/ChatListenerWrapper.h"
#include "jni/nativeHandles.h"

namespace chat {

namespace {

// Addresses of the client contexts that live now.
std::mutex gLiveMutex;
std::set<const ClientContext*>& liveContexts() {
    static auto* contexts = new std::set<const ClientContext*>();
    return *contexts;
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
    std::lock_guard<std::mutex> lock(gLiveMutex);
    liveContexts().insert(this);
}

ClientContext::~ClientContext() {
    {
        std::lock_guard<std::mutex> lock(gLiveMutex);
        liveContexts().erase(this);
    }
    // The pool does not stop by being destroyed; the caches dispose their
    // wrappers as the fields go.
    if (executor) executor->stop();
}

ClientContext* ClientContext::fromHandle(jlong handle) {
    auto* context = jni_loom::pointerFromJlong<ClientContext>(handle);
    std::lock_guard<std::mutex> lock(gLiveMutex);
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
    return context->messagingClient;
}

}  // namespace chat
