package com.zelkor.conversations;

import java.util.List;

// The signed-in user's conversations.
public class Conversations extends NativeObject {
    public Conversations(long nativeHandle) {
        super(nativeHandle);
    }

    public List<Conversation> getMyConversations() { return nativeGetMyConversations(); }

    native List<Participant> nativeGetMembersByIdentity(String identity);
    native List<Conversation> nativeGetMyConversations();
    native void nativeCreateConversation(String friendlyName, String uniqueName, String attributes,
                                         CallbackListener<Conversation> listener);
    native void nativeGetConversation(String sidOrUniqueName, CallbackListener<Conversation> listener);
    @Override protected native void nativeDispose();
}
