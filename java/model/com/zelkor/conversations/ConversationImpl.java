package com.zelkor.conversations;

import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;

public class ConversationImpl extends NativeObject implements Conversation {
    // Hands every event native code delivers for this conversation to its listeners.
    public final class ConversationListenerForwarder implements ConversationListener {
        @Override public void onMessageAdded(Message message) { listeners.forEach(l -> l.onMessageAdded(message)); }

        @Override public void onMessageUpdated(Message message, Message.UpdateReason reason) {
            listeners.forEach(l -> l.onMessageUpdated(message, reason));
        }

        @Override public void onMessageDeleted(Message message) { listeners.forEach(l -> l.onMessageDeleted(message)); }

        @Override public void onParticipantAdded(Participant participant) {
            listeners.forEach(l -> l.onParticipantAdded(participant));
        }

        @Override public void onParticipantUpdated(Participant participant, Participant.UpdateReason reason) {
            listeners.forEach(l -> l.onParticipantUpdated(participant, reason));
        }

        @Override public void onParticipantDeleted(Participant participant) {
            listeners.forEach(l -> l.onParticipantDeleted(participant));
        }

        @Override public void onTypingStarted(Conversation conversation, Participant participant) {
            listeners.forEach(l -> l.onTypingStarted(conversation, participant));
        }

        @Override public void onTypingEnded(Conversation conversation, Participant participant) {
            listeners.forEach(l -> l.onTypingEnded(conversation, participant));
        }

        @Override public void onSynchronizationChanged(Conversation conversation) {
            listeners.forEach(l -> l.onSynchronizationChanged(conversation));
        }
    }

    private final List<ConversationListener> listeners = new CopyOnWriteArrayList<>();
    // Read by native code; never null.
    private final ConversationListenerForwarder listenerForwarder = new ConversationListenerForwarder();

    public ConversationImpl(long nativeHandle) {
        super(nativeHandle);
    }

    @Override public void addListener(ConversationListener listener) { listeners.add(listener); }

    @Override public void removeListener(ConversationListener listener) { listeners.remove(listener); }

    @Override public void setFriendlyName(String friendlyName, StatusListener listener) {
        nativeSetFriendlyName(friendlyName, listener);
    }

    public void join(StatusListener listener) { nativeJoin(listener); }

    @Override public void getUnconsumedMessagesCount(CallbackListener<Long> listener) {
        nativeGetUnconsumedMessagesCount(listener);
    }

    @Override public void getMessagesCount(CallbackListener<Long> listener) { nativeGetMessagesCount(listener); }

    public Messages getMessages() { return nativeGetMessages(); }

    public Participants getParticipants() { return nativeGetMembers(); }

    @Override public native String getSid();
    @Override public native String getFriendlyName();
    public native String getUniqueName();
    public native String getCreatedBy();
    public native String getDateCreated();
    public native String getDateUpdated();
    public native NotificationLevel getNotificationLevel();
    public native ConversationStatus getStatus();
    public native SynchronizationStatus getSynchronizationStatus();
    public native ConversationState getState();
    public native java.util.Date getStateDateUpdatedAsDate();
    public native Long getLastMessageIndex();
    public native ConversationsClient chatClient();
    public native void typing();
    native String nativeGetAttributes();
    native String nativeGetLastMessageDate();
    native ConversationLimits nativeGetConversationLimits();
    native Messages nativeGetMessages();
    native Participants nativeGetMembers();
    native void nativeSetFriendlyName(String friendlyName, StatusListener listener);
    native void nativeSetUniqueName(String uniqueName, StatusListener listener);
    native void nativeSetAttributes(String attributes, StatusListener listener);
    native void nativeSetNotificationLevel(NotificationLevel level, StatusListener listener);
    native void nativeJoin(StatusListener listener);
    native void nativeLeave(StatusListener listener);
    native void nativeDestroy(StatusListener listener);
    native void nativeGetMessagesCount(CallbackListener<Long> listener);
    native void nativeGetUnconsumedMessagesCount(CallbackListener<Long> listener);
    native void nativeGetMembersCount(CallbackListener<Long> listener);
    @Override protected native void nativeDispose();
}
