package com.zelkor.conversations;

public class ParticipantImpl extends NativeObject implements Participant {
    public ParticipantImpl(long nativeHandle) {
        super(nativeHandle);
    }

    // Null until the participant has read a message.
    public Long getLastReadMessageIndex() { return nativeGetLastConsumedMessageIndex(); }

    @Override public native String getSid();
    @Override public native String getIdentity();
    public native String getDateCreated();
    public native String getDateUpdated();
    // The participant's messaging channel type, such as "chat"; null when it has none.
    public native String getChannel();
    native Long nativeGetLastConsumedMessageIndex();
    native String nativeGetLastConsumptionTimestamp();
    native String nativeGetAttributes();
    native Conversation nativeGetChannel();
    native void nativeUpdateAttributes(String attributes, StatusListener listener);
    native void nativeGetAndSubscribeUser(CallbackListener<User> listener);
    native void nativeRemove(StatusListener listener);
    @Override protected native void nativeDispose();
}
