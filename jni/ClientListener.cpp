/*
 * Carries events of the native messaging client to Java. Apart from the badge event, which is only
 * logged, each one runs inside event, which logs it and opens a local frame; many go through
 * clientEvent, which also finds the ClientContext by the Java client's handle, so that its caches
 * can supply the Java wrappers. Client-wide events go to the application's listener, while
 * message, participant, typing and conversation synchronization events go to the forwarder object
 * inside the Java conversation. The constructor looks up the method and field IDs that all of this
 * relies on.
 */
#include "jni/ClientListener.h"

#include "foundation/ZLLogLine.h"
#include "jni/ChatListenerWrapper.h"
#include "jni/ClientContext.h"
#include "jni/accessors.h"
#include "jni/contexts.h"
#include "jni/converters.h"
#include "jni/nativeHandles.h"
#include "jni_loom/CallRefAdaptor.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMResult.h"
#include "messaging/data/IZMUser.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/IZMessage.h"

namespace chat {

namespace {

using qrx::LogLevel;

// The forwarder's methods are looked up on this type but called on the object in the
// listenerForwarder field, so the class in kForwarderSignature has to be a subtype of it.
constexpr char kConversationListenerClass[] = "com/zelkor/conversations/ConversationListener";
constexpr char kForwarderField[] = "listenerForwarder";
constexpr char kForwarderSignature[] = "Lcom/zelkor/conversations/ConversationImpl$ConversationListenerForwarder;";

constexpr char kMessageSignature[] = "(Lcom/zelkor/conversations/Message;)V";
constexpr char kParticipantSignature[] = "(Lcom/zelkor/conversations/Participant;)V";
constexpr char kTypingSignature[] = "(Lcom/zelkor/conversations/Conversation;Lcom/zelkor/conversations/Participant;)V";
constexpr char kConversationSignature[] = "(Lcom/zelkor/conversations/Conversation;)V";
constexpr char kUserSignature[] = "(Lcom/zelkor/conversations/User;)V";
constexpr char kStringSignature[] = "(Ljava/lang/String;)V";

// Participation status of an invitation, which the application does not hear as added.
constexpr int32_t kInvited = 0;
// The conversation update that goes to the conversation's forwarder.
constexpr qrx::ZMChannelUpdate kSynchronizationUpdate = 0;

void logLine(LogLevel level, const char* text) {
    qrx::ZLLogLine(qrx::logmodule::kSdk, component::kChatClientListener, level) << text;
}

}  // namespace

// Resolves the IDs on the thread that brings env, so that events arriving on other threads need no
// class lookup. Only IDs are stored: they stay valid while their class is loaded, whereas the
// local class references end with the frame.
ClientListener::ClientListener(JNIEnv* env, jobject javaClient, jobject javaListener)
    : javaClient_(javaClient),
      javaListener_(javaListener),
      enums_{
          {env, enums::kClientSynchronizationStatus}, {env, enums::kUserUpdateReason},
          {env, enums::kConversationUpdateReason},    {env, enums::kMessageUpdateReason},
          {env, enums::kParticipantUpdateReason},     {env, enums::kConnectionState},
      } {
    jni_loom::LocalFrame frame(env, 0);
    if (javaClient) clientHandle_ = nativeHandleField(env, jni_loom::GetObjectClass(env, javaClient));
    jclass conversationClass = jni_loom::FindClass(javaClass::kConversationImpl);
    conversationHandle_ = nativeHandleField(env, conversationClass);
    listenerForwarder_ = jni_loom::GetFieldID(env, conversationClass, kForwarderField, kForwarderSignature);
    jclass forwarder = jni_loom::FindClass(kConversationListenerClass);
    const auto forwarderMethod = [&](const char* name, const char* signature) {
        return jni_loom::GetMethodID(env, forwarder, name, signature);
    };
    // The entries are matched to the fields by position. They are all of one type, so a swapped
    // pair would still compile and would call the wrong Java method; keep this order and the
    // struct's in step.
    forwarder_ = {
        forwarderMethod("onMessageAdded", kMessageSignature),
        forwarderMethod("onMessageUpdated",
                        "(Lcom/zelkor/conversations/Message;Lcom/zelkor/conversations/Message$UpdateReason;)V"),
        forwarderMethod("onMessageDeleted", kMessageSignature),
        forwarderMethod("onParticipantAdded", kParticipantSignature),
        forwarderMethod("onParticipantUpdated",
                        "(Lcom/zelkor/conversations/Participant;Lcom/zelkor/conversations/Participant$UpdateReason;)V"),
        forwarderMethod("onParticipantDeleted", kParticipantSignature),
        forwarderMethod("onTypingStarted", kTypingSignature),
        forwarderMethod("onTypingEnded", kTypingSignature),
        forwarderMethod("onSynchronizationChanged", kConversationSignature),
    };
    // Without a listener its IDs stay unresolved, which callListener allows for by testing
    // javaListener_ first. The forwarder IDs are already set, so conversation events still reach
    // Java.
    if (!javaListener) return;
    jclass listener = jni_loom::GetObjectClass(env, javaListener);
    const auto listenerMethod = [&](const char* name, const char* signature) {
        return jni_loom::GetMethodID(env, listener, name, signature);
    };
    // Matched by position as well. The lookups go to the listener's own class, and the names are
    // Java's: onChannelAdded, for instance, ends in onConversationAdded.
    listener_ = {
        listenerMethod("onConversationAdded", kConversationSignature),
        listenerMethod(
            "onConversationUpdated",
            "(Lcom/zelkor/conversations/Conversation;Lcom/zelkor/conversations/Conversation$UpdateReason;)V"),
        listenerMethod("onConversationDeleted", kConversationSignature),
        listenerMethod("onNewMessageNotification", "(Ljava/lang/String;Ljava/lang/String;J)V"),
        listenerMethod("onAddedToConversationNotification", kStringSignature),
        listenerMethod("onRemovedFromConversationNotification", kStringSignature),
        listenerMethod("onNotificationSubscribed", kNoArgumentSignature),
        listenerMethod("onNotificationFailed", kErrorListenerSignature),
        listenerMethod("onUserUpdated",
                       "(Lcom/zelkor/conversations/User;Lcom/zelkor/conversations/User$UpdateReason;)V"),
        listenerMethod("onUserSubscribed", kUserSignature),
        listenerMethod("onUserUnsubscribed", kUserSignature),
        listenerMethod("onClientSynchronization",
                       "(Lcom/zelkor/conversations/ConversationsClient$SynchronizationStatus;)V"),
        listenerMethod("onConnectionStateChange", "(Lcom/zelkor/conversations/ConversationsClient$ConnectionState;)V"),
        listenerMethod("onError", kErrorListenerSignature),
        listenerMethod("onTokenExpired", kNoArgumentSignature),
        listenerMethod("onTokenAboutToExpire", kNoArgumentSignature),
    };
}

// Runs work before it returns, so the callers' lambdas can capture their arguments by reference.
// The frame supplies the JNIEnv for the delivering thread and releases the local references made
// in work; on a native thread that never returns to Java they would otherwise pile up.
template <typename Work>
void ClientListener::event(const char* name, LogLevel level, Work work) const {
    logLine(level, name);
    jni_loom::LocalFrame frame;
    work(frame.env());
}

// Does nothing when no Java listener was given. The caller has built the arguments by then, so
// warnings from their conversion appear even without a listener.
template <typename... Args>
void ClientListener::callListener(JNIEnv* env, jmethodID method, Args... args) const {
    if (javaListener_) jni_loom::CallRefAdaptor<void>::call(env, javaListener_.get(), method, args...);
}

// The conversation must not be null, since its field is read at once; the callers leave before
// this when they have no conversation to tell.
template <typename... Args>
void ClientListener::callForwarder(JNIEnv* env, jobject conversation, jmethodID method, Args... args) const {
    // A local reference of the event's frame; a wrapper without its forwarder is fatal.
    jobject forwarder = jni_loom::GetObjectField(env, conversation, listenerForwarder_);
    jni_loom::CallRefAdaptor<void>::call(env, forwarder, method, args...);
}

// Looks the context up again for each event instead of keeping a pointer. Once the context is
// gone, or the handle is 0, the lookup gives null and the event ends with an error line before
// work can touch a cache.
template <typename Work>
void ClientListener::clientEvent(const char* name, Work work) const {
    event(name, LogLevel::Debug, [&](JNIEnv* env) {
        ClientContext* context =
            clientContextFromHandleField(env, javaClient_.get(), clientHandle_, component::kChatClientListener);
        if (!context) {
            qrx::ZLLogLine(qrx::logmodule::kSdk, component::kChatClientListener, LogLevel::Error)
                << name << " detected null clientContext";
            return;
        }
        work(env, context);
    });
}

// Takes the wrapper from the client-wide cache, or logs under the event's own name and returns
// null. Callers must test for null, because they read a field of the wrapper next.
jobject ClientListener::conversationOf(ClientContext* context, const std::shared_ptr<qrx::IZMChannel>& channel,
                                       const char* event) const {
    jobject conversation = context->conversationCache.getOrCreate(channel, context);
    if (!conversation) {
        qrx::ZLLogLine(qrx::logmodule::kSdk, component::kChatClientListener, LogLevel::Error)
            << event << " detected null channel";
    }
    return conversation;
}

// Messages are cached per conversation, unlike users and participants, whose caches belong to the
// client context. So the conversation's wrapper comes first, its handle leads to the
// ChannelContext, and the messageCache there supplies the message wrapper that call receives.
template <typename Call>
void ClientListener::forwardMessage(const char* name, const std::shared_ptr<qrx::IZMessage>& message, Call call) const {
    clientEvent(name, [&](JNIEnv* env, ClientContext* context) {
        // One conversation for both: the message's wrapper is cached in the context of
        // the conversation that is told. A message of none ends at the handle's read.
        jobject conversation =
            context->conversationCache.getOrCreate(message ? message->getChannel() : nullptr, context);
        ChannelContext* channelContext =
            channelContextFromHandleField(env, conversation, conversationHandle_, component::kChatClientListener);
        if (!channelContext) return;
        call(env, conversation, channelContext->messageCache.getOrCreate(message, context));
    });
}

// The participant comes from the client-wide cache, the conversation from the member's channel. A
// null member counts as a null channel, so conversationOf logs it and the event ends there.
template <typename Call>
void ClientListener::forwardMember(const char* name, const std::shared_ptr<qrx::IZMember>& member, Call call) const {
    clientEvent(name, [&](JNIEnv* env, ClientContext* context) {
        jobject participant = context->participantCache.getOrCreate(member, context);
        jobject conversation = conversationOf(context, member ? member->getChannel() : nullptr, name);
        if (!conversation) return;
        call(env, conversation, participant);
    });
}

// Without a wrapper the event ends here; unlike conversationOf, this adds no line of its own.
template <typename Call>
void ClientListener::forwardUser(const char* name, const std::shared_ptr<qrx::IZMUser>& user, Call call) const {
    clientEvent(name, [&](JNIEnv* env, ClientContext* context) {
        if (jobject wrapper = context->userCache.getOrCreate(user, context)) call(env, wrapper);
    });
}

// Builds the call for events that pass the wrapper alone. The return type is deduced, so the body
// has to stay above its first use in this file. Capturing this is enough, as the call runs before
// the event method returns.
auto ClientListener::plainForwarderCall(jmethodID method) const {
    return [this, method](JNIEnv* env, jobject conversation, jobject wrapper) {
        callForwarder(env, conversation, method, wrapper);
    };
}

auto ClientListener::plainListenerCall(jmethodID method) const {
    return [this, method](JNIEnv* env, jobject wrapper) { callListener(env, method, wrapper); };
}

void ClientListener::forwardTyping(const char* name, const std::shared_ptr<qrx::IZMChannel>& channel,
                                   const std::shared_ptr<qrx::IZMember>& member, jmethodID method) const {
    clientEvent(name, [&](JNIEnv* env, ClientContext* context) {
        jobject conversation = conversationOf(context, channel, name);
        if (!conversation) return;
        // The conversation is passed twice: first as the object whose forwarder is read, then as
        // the first Java argument, which kTypingSignature puts before the participant. The
        // participant's wrapper is passed on untested; only a missing conversation stops the
        // event.
        callForwarder(env, conversation, method, conversation, context->participantCache.getOrCreate(member, context));
    });
}

// Goes through event, not clientEvent: the call needs no cached wrapper, so it is made even when
// the client's handle leads to no context. The same holds for the error, connection and token
// events.
void ClientListener::onClientSynchronization(qrx::ZMClientSynchronization synchronization) {
    event("onClientSynchronization", LogLevel::Debug, [&](JNIEnv* env) {
        callListener(env, listener_.onClientSynchronization, enums_.clientSynchronization(env, synchronization));
    });
}

// A null result still reaches the listener: errorInfoFromIZMResultPtr logs a warning and hands
// over a null ErrorInfo.
void ClientListener::onError(std::shared_ptr<qrx::IZMResult> result) {
    event("onError", LogLevel::Warning,
          [&](JNIEnv* env) { callListener(env, listener_.onError, errorInfoFromIZMResultPtr(env, result)); });
}

void ClientListener::onNewMessageNotification(const std::string& channelSid, const std::string& messageSid,
                                              int32_t messageIndex) {
    event("onNewMessageNotification", LogLevel::Debug, [&](JNIEnv* env) {
        // The signature ends in J, a Java long, so the 32-bit index is widened first. The compiler
        // does not check JNI arguments against the signature text.
        callListener(env, listener_.onNewMessageNotification, jni_loom::JavaStringFromStdString(env, channelSid),
                     jni_loom::JavaStringFromStdString(env, messageSid), static_cast<jlong>(messageIndex));
    });
}

void ClientListener::onAddedToChannelNotification(const std::string& channelSid) {
    event("onAddedToChannelNotification", LogLevel::Debug, [&](JNIEnv* env) {
        callListener(env, listener_.onAddedToConversationNotification,
                     jni_loom::JavaStringFromStdString(env, channelSid));
    });
}

void ClientListener::onRemovedFromChannelNotification(const std::string& channelSid) {
    event("onRemovedFromChannelNotification", LogLevel::Debug, [&](JNIEnv* env) {
        callListener(env, listener_.onRemovedFromConversationNotification,
                     jni_loom::JavaStringFromStdString(env, channelSid));
    });
}

void ClientListener::onBadgeCountNotification(int32_t badgeCount) {
    // Android has no badge: the core should not report one.
    qrx::ZLLogLine(qrx::logmodule::kSdk, component::kChatClientListener, LogLevel::Warning)
        << "Android SDK received onBadgeCountNotification(" << badgeCount << ") - shouldn't happen!";
}

void ClientListener::onNotificationSubscribed() {
    event("onNotificationSubscribed", LogLevel::Debug,
          [&](JNIEnv* env) { callListener(env, listener_.onNotificationSubscribed); });
}

void ClientListener::onNotificationFailed(std::shared_ptr<qrx::IZMResult> result) {
    event("onNotificationFailed", LogLevel::Warning, [&](JNIEnv* env) {
        callListener(env, listener_.onNotificationFailed, errorInfoFromIZMResultPtr(env, result));
    });
}

void ClientListener::onUserUpdated(std::shared_ptr<qrx::IZMUser> user, qrx::ZMUserUpdate update) {
    // Needs its own lambda because Java also gets the reason converted from update, while
    // plainListenerCall passes the wrapper alone.
    forwardUser("onUserUpdated", user, [&](JNIEnv* env, jobject wrapper) {
        callListener(env, listener_.onUserUpdated, wrapper, enums_.userUpdate(env, update));
    });
}

void ClientListener::onUserSubscribed(std::shared_ptr<qrx::IZMUser> user) {
    forwardUser("onUserSubscribed", user, plainListenerCall(listener_.onUserSubscribed));
}

void ClientListener::onUserUnsubscribed(std::shared_ptr<qrx::IZMUser> user) {
    forwardUser("onUserUnsubscribed", user, plainListenerCall(listener_.onUserUnsubscribed));
}

void ClientListener::onChannelUpdated(std::shared_ptr<qrx::IZMChannel> channel, qrx::ZMChannelUpdate update) {
    constexpr char kEvent[] = "onChannelUpdated";
    clientEvent(kEvent, [&](JNIEnv* env, ClientContext* context) {
        jobject conversation = conversationOf(context, channel, kEvent);
        if (!conversation) return;
        // An update goes to one side only: value 0 to the conversation's forwarder, without a
        // reason, and any other value to the application's listener, with its reason.
        if (update == kSynchronizationUpdate) {
            logLine(LogLevel::Debug, "onChannelUpdated - channel sync");
            callForwarder(env, conversation, forwarder_.onSynchronizationChanged, conversation);
        } else {
            callListener(env, listener_.onConversationUpdated, conversation, enums_.conversationUpdate(env, update));
        }
    });
}

void ClientListener::onChannelAdded(std::shared_ptr<qrx::IZMChannel> channel) {
    constexpr char kEvent[] = "onChannelAdded";
    clientEvent(kEvent, [&](JNIEnv* env, ClientContext* context) {
        // Asks the cache directly, so a missing wrapper ends the event without the line
        // conversationOf would write. The test also has to stand before channel is dereferenced.
        jobject conversation = context->conversationCache.getOrCreate(channel, context);
        if (!conversation) return;
        // The wrapper has been requested by now, so only the listener call is skipped for an
        // invitation.
        if (channel->getStatus() == kInvited) {
            logLine(LogLevel::Debug, "onChannelAdded - invited");
            return;
        }
        logLine(LogLevel::Debug, "onChannelAdded - all other cases");
        callListener(env, listener_.onConversationAdded, conversation);
    });
}

void ClientListener::onChannelDeleted(std::shared_ptr<qrx::IZMChannel> channel) {
    constexpr char kEvent[] = "onChannelDeleted";
    clientEvent(kEvent, [&](JNIEnv* env, ClientContext* context) {
        // Java is told by object which conversation went, so the wrapper is fetched as for any
        // other event. It is not taken out of the cache here.
        if (jobject conversation = context->conversationCache.getOrCreate(channel, context)) {
            callListener(env, listener_.onConversationDeleted, conversation);
        }
    });
}

// Told to the forwarder of the message's own conversation; the application's client listener is
// not called.
void ClientListener::onMessageAdded(std::shared_ptr<qrx::IZMessage> message) {
    forwardMessage("onMessageAdded", message, plainForwarderCall(forwarder_.onMessageAdded));
}

void ClientListener::onMessageUpdated(std::shared_ptr<qrx::IZMessage> message, qrx::ZMMessageUpdate update) {
    forwardMessage("onMessageUpdated", message, [&](JNIEnv* env, jobject conversation, jobject wrapper) {
        callForwarder(env, conversation, forwarder_.onMessageUpdated, wrapper, enums_.messageUpdate(env, update));
    });
}

void ClientListener::onMessageDeleted(std::shared_ptr<qrx::IZMessage> message) {
    forwardMessage("onMessageDeleted", message, plainForwarderCall(forwarder_.onMessageDeleted));
}

void ClientListener::onMemberUpdated(std::shared_ptr<qrx::IZMember> member, qrx::ZMMemberUpdate update) {
    // The reason goes along as a second argument, which is why this event cannot use
    // plainForwarderCall as the added and deleted ones do.
    forwardMember("onMemberUpdated", member, [&](JNIEnv* env, jobject conversation, jobject wrapper) {
        callForwarder(env, conversation, forwarder_.onParticipantUpdated, wrapper,
                      enums_.participantUpdate(env, update));
    });
}

void ClientListener::onMemberAdded(std::shared_ptr<qrx::IZMember> member) {
    forwardMember("onMemberAdded", member, plainForwarderCall(forwarder_.onParticipantAdded));
}

void ClientListener::onMemberDeleted(std::shared_ptr<qrx::IZMember> member) {
    forwardMember("onMemberDeleted", member, plainForwarderCall(forwarder_.onParticipantDeleted));
}

// The event names its channel itself, so the conversation comes from that argument and not from
// the member's channel, as in forwardMember.
void ClientListener::onTypingStarted(std::shared_ptr<qrx::IZMChannel> channel, std::shared_ptr<qrx::IZMember> member) {
    forwardTyping("onTypingStarted", channel, member, forwarder_.onTypingStarted);
}

void ClientListener::onTypingEnded(std::shared_ptr<qrx::IZMChannel> channel, std::shared_ptr<qrx::IZMember> member) {
    forwardTyping("onTypingEnded", channel, member, forwarder_.onTypingEnded);
}

// Only tells the listener; the connectionState kept in ClientContext is not written here.
void ClientListener::onTransportStateChanged(int32_t state) {
    event("onTransportStateChanged", LogLevel::Debug, [&](JNIEnv* env) {
        callListener(env, listener_.onConnectionStateChange, enums_.connectionState(env, state));
    });
}

void ClientListener::onTokenExpired() {
    event("onTokenExpired", LogLevel::Warning, [&](JNIEnv* env) { callListener(env, listener_.onTokenExpired); });
}

void ClientListener::onTokenAboutToExpire() {
    event("onTokenAboutToExpire", LogLevel::Warning,
          [&](JNIEnv* env) { callListener(env, listener_.onTokenAboutToExpire); });
}

}  // namespace chat
