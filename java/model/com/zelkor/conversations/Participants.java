package com.zelkor.conversations;

import java.util.List;

// The participants of one conversation.
public class Participants extends NativeObject {
    public Participants(long nativeHandle) {
        super(nativeHandle);
    }

    native Participant nativeGetMember(String identity);
    native Participant nativeGetMemberBySid(String sid);
    native Conversation nativeGetChannel();
    native List<Participant> nativeGetMembersList();
    native void nativeAdd(ParticipantImpl participant, StatusListener listener);
    native void nativeAddByIdentity(String identity, String attributes, StatusListener listener);
    native void nativeAddByAddress(String address, String proxyAddress, String attributes, StatusListener listener);
    native void nativeRemove(ParticipantImpl participant, StatusListener listener);
    native void nativeRemoveByIdentity(String identity, StatusListener listener);
    @Override protected native void nativeDispose();
}
