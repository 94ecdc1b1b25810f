package com.zelkor.conversations;

import com.zelkor.util.ErrorInfo;

// Events of the whole client.
public interface ConversationsClientListener {
    default void onConversationAdded(Conversation conversation) {}

    default void onConversationUpdated(Conversation conversation, Conversation.UpdateReason reason) {}

    default void onConversationDeleted(Conversation conversation) {}

    default void onNewMessageNotification(String conversationSid, String messageSid, long messageIndex) {}

    default void onAddedToConversationNotification(String conversationSid) {}

    default void onRemovedFromConversationNotification(String conversationSid) {}

    default void onNotificationSubscribed() {}

    default void onNotificationFailed(ErrorInfo errorInfo) {}

    default void onUserUpdated(User user, User.UpdateReason reason) {}

    default void onUserSubscribed(User user) {}

    default void onUserUnsubscribed(User user) {}

    default void onClientSynchronization(ConversationsClient.SynchronizationStatus status) {}

    default void onConnectionStateChange(ConversationsClient.ConnectionState state) {}

    default void onError(ErrorInfo errorInfo) {}

    default void onTokenExpired() {}

    default void onTokenAboutToExpire() {}
}
