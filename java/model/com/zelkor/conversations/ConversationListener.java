package com.zelkor.conversations;

// Events of one conversation.
public interface ConversationListener {
    default void onMessageAdded(Message message) {}

    default void onMessageUpdated(Message message, Message.UpdateReason reason) {}

    default void onMessageDeleted(Message message) {}

    default void onParticipantAdded(Participant participant) {}

    default void onParticipantUpdated(Participant participant, Participant.UpdateReason reason) {}

    default void onParticipantDeleted(Participant participant) {}

    default void onTypingStarted(Conversation conversation, Participant participant) {}

    default void onTypingEnded(Conversation conversation, Participant participant) {}

    default void onSynchronizationChanged(Conversation conversation) {}
}
