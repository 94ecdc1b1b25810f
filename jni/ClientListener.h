#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/LogLevel.h"
#include "jni/converters.h"
#include "jni_loom/GlobalRef.h"
#include "messaging/data/IZMClientListener.h"

namespace chat {

class ClientContext;

// The messaging client's listener in the bindings: every event reaches the Java
// client listener, or, when it belongs to one conversation, that conversation's
// listener forwarder, with the core objects as their cached Java wrappers (so
// Java sees one object per core object). Runs on whichever thread delivers the
// event, many at once; its fields are fixed at construction.
class ClientListener : public qrx::IZMClientListener {
public:
    // A null Java listener is never called; the conversations' forwarders still are.
    ClientListener(JNIEnv* env, jobject javaClient, jobject javaListener);
    ~ClientListener() override = default;

    ClientListener(const ClientListener&) = delete;
    ClientListener& operator=(const ClientListener&) = delete;

    void onClientSynchronization(qrx::ZMClientSynchronization synchronization) override;
    void onError(std::shared_ptr<qrx::IZMResult> result) override;
    void onNewMessageNotification(const std::string& channelSid, const std::string& messageSid,
                                  int32_t messageIndex) override;
    void onAddedToChannelNotification(const std::string& channelSid) override;
    void onRemovedFromChannelNotification(const std::string& channelSid) override;
    void onBadgeCountNotification(int32_t badgeCount) override;
    void onNotificationSubscribed() override;
    void onNotificationFailed(std::shared_ptr<qrx::IZMResult> result) override;
    void onUserUpdated(std::shared_ptr<qrx::IZMUser> user, qrx::ZMUserUpdate update) override;
    void onChannelUpdated(std::shared_ptr<qrx::IZMChannel> channel, qrx::ZMChannelUpdate update) override;
    void onChannelAdded(std::shared_ptr<qrx::IZMChannel> channel) override;
    void onChannelDeleted(std::shared_ptr<qrx::IZMChannel> channel) override;
    void onMessageUpdated(std::shared_ptr<qrx::IZMessage> message, qrx::ZMMessageUpdate update) override;
    void onMessageAdded(std::shared_ptr<qrx::IZMessage> message) override;
    void onMessageDeleted(std::shared_ptr<qrx::IZMessage> message) override;
    void onMemberUpdated(std::shared_ptr<qrx::IZMember> member, qrx::ZMMemberUpdate update) override;
    void onMemberAdded(std::shared_ptr<qrx::IZMember> member) override;
    void onMemberDeleted(std::shared_ptr<qrx::IZMember> member) override;
    void onTypingStarted(std::shared_ptr<qrx::IZMChannel> channel, std::shared_ptr<qrx::IZMember> member) override;
    void onTypingEnded(std::shared_ptr<qrx::IZMChannel> channel, std::shared_ptr<qrx::IZMember> member) override;
    void onUserSubscribed(std::shared_ptr<qrx::IZMUser> user) override;
    void onUserUnsubscribed(std::shared_ptr<qrx::IZMUser> user) override;

    // From the transport observer.
    void onTransportStateChanged(int32_t state);
    void onTokenExpired();
    void onTokenAboutToExpire();

private:
    // The methods of com/zelkor/conversations/ConversationListener.
    struct ForwarderMethods {
        jmethodID onMessageAdded;
        jmethodID onMessageUpdated;
        jmethodID onMessageDeleted;
        jmethodID onParticipantAdded;
        jmethodID onParticipantUpdated;
        jmethodID onParticipantDeleted;
        jmethodID onTypingStarted;
        jmethodID onTypingEnded;
        jmethodID onSynchronizationChanged;
    };
    // The methods of the Java client listener; all null without one.
    struct ListenerMethods {
        jmethodID onConversationAdded;
        jmethodID onConversationUpdated;
        jmethodID onConversationDeleted;
        jmethodID onNewMessageNotification;
        jmethodID onAddedToConversationNotification;
        jmethodID onRemovedFromConversationNotification;
        jmethodID onNotificationSubscribed;
        jmethodID onNotificationFailed;
        jmethodID onUserUpdated;
        jmethodID onUserSubscribed;
        jmethodID onUserUnsubscribed;
        jmethodID onClientSynchronization;
        jmethodID onConnectionStateChange;
        jmethodID onError;
        jmethodID onTokenExpired;
        jmethodID onTokenAboutToExpire;
    };

    // The event's frame: its line, then the work in a local frame of the calling
    // thread (attached on first use).
    template <typename Work>
    void event(const char* name, qrx::LogLevel level, Work work) const;
    template <typename... Args>
    void callListener(JNIEnv* env, jmethodID method, Args... args) const;
    template <typename... Args>
    void callForwarder(JNIEnv* env, jobject conversation, jmethodID method, Args... args) const;
    // An event about the client's objects: as event, at debug level, the work also
    // given the client context behind javaClient; none ends the event after
    // "<event> detected null clientContext".
    template <typename Work>
    void clientEvent(const char* name, Work work) const;
    // The conversation's wrapper; null after "<event> detected null channel".
    jobject conversationOf(ClientContext* context, const std::shared_ptr<qrx::IZMChannel>& channel,
                           const char* event) const;
    // Each hands the call the forwarder's conversation and the event's wrappers.
    template <typename Call>
    void forwardMessage(const char* event, const std::shared_ptr<qrx::IZMessage>& message, Call call) const;
    template <typename Call>
    void forwardMember(const char* event, const std::shared_ptr<qrx::IZMember>& member, Call call) const;
    template <typename Call>
    void forwardUser(const char* event, const std::shared_ptr<qrx::IZMUser>& user, Call call) const;
    // The call of a method whose only argument is the event's wrapper.
    auto plainForwarderCall(jmethodID method) const;
    auto plainListenerCall(jmethodID method) const;
    void forwardTyping(const char* event, const std::shared_ptr<qrx::IZMChannel>& channel,
                       const std::shared_ptr<qrx::IZMember>& member, jmethodID method) const;

    // The enumerations the events carry.
    struct EventEnums {
        EnumConverter clientSynchronization;
        EnumConverter userUpdate;
        EnumConverter conversationUpdate;
        EnumConverter messageUpdate;
        EnumConverter participantUpdate;
        EnumConverter connectionState;
    };

    jni_loom::GlobalRef javaClient_;
    jni_loom::GlobalRef javaListener_;
    // Every event reads a handle or two: their fields, like the methods, are looked up once.
    jfieldID clientHandle_ = nullptr;
    jfieldID conversationHandle_;
    jfieldID listenerForwarder_;
    EventEnums enums_;
    ForwarderMethods forwarder_;
    ListenerMethods listener_{};
};

}  // namespace chat
