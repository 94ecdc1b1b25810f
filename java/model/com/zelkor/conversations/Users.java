package com.zelkor.conversations;

import java.util.List;

// The client's users: the signed-in one and the subscribed ones.
public class Users extends NativeObject {
    public Users(long nativeHandle) {
        super(nativeHandle);
    }

    public native List<User> getSubscribedUsers();
    public native User getMyUser();
    native void nativeGetAndSubscribeUser(String identity, CallbackListener<User> listener);
    @Override protected native void nativeDispose();
}
