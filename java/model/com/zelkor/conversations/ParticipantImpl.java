package com.zelkor.conversations;

public class ParticipantImpl extends NativeObject implements Participant {
    public ParticipantImpl(long nativeHandle) {
        super(nativeHandle);
    }

    @Override public native String getSid();
    @Override public native String getIdentity();
    public native String getDateCreated();
    public native String getDateUpdated();
    public native Conversation getChannel();
    native Long nativeGetLastConsumedMessageIndex();
    native String nativeGetLastConsumptionTimestamp();
    native String nativeGetAttributes();
    native Conversation nativeGetChannel();
    native void nativeUpdateAttributes(String attributes, StatusListener listener);
    native void nativeGetAndSubscribeUser(CallbackListener<User> listener);
    native void nativeRemove(StatusListener listener);
    @Override protected native void nativeDispose();
}
