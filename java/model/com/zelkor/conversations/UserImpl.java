package com.zelkor.conversations;

public class UserImpl extends NativeObject implements User {
    public UserImpl(long nativeHandle) {
        super(nativeHandle);
    }

    public native String getFriendlyName();
    @Override public native String getIdentity();
    public native boolean isOnline();
    public native boolean isNotifiable();
    public native boolean isSubscribed();
    public native void unsubscribe();
    native String nativeGetAttributes();
    native void nativeSetFriendlyName(String friendlyName, StatusListener listener);
    native void nativeUpdateAttributes(String attributes, StatusListener listener);
    @Override protected native void nativeDispose();
}
