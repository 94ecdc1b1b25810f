package com.zelkor.conversations;

import java.util.List;

// The messages of one conversation.
public class Messages extends NativeObject {
    // What a message is sent with; texts may be null.
    public static final class MessageOptions {
        private String body;
        private String attributes;
        private String subject;
        private String contentSid;
        private String contentVariables;
        private String[] mediaSids;

        public MessageOptions setBody(String body) { this.body = body; return this; }
        public MessageOptions setAttributes(String attributes) { this.attributes = attributes; return this; }
        public MessageOptions setSubject(String subject) { this.subject = subject; return this; }
        public MessageOptions setContentSid(String contentSid) { this.contentSid = contentSid; return this; }
        public MessageOptions setContentVariables(String json) { this.contentVariables = json; return this; }
        public MessageOptions setMediaSids(String... mediaSids) { this.mediaSids = mediaSids; return this; }

        public String getBody() { return body; }
        public String getAttributesAsString() { return attributes; }
        public String getSubject() { return subject; }
        public String getContentSid() { return contentSid; }
        public String getContentVariablesAsString() { return contentVariables; }
        public String[] getMediaSids() { return mediaSids; }
    }

    public Messages(long nativeHandle) {
        super(nativeHandle);
    }

    public void sendMessage(MessageOptions options, CallbackListener<Message> listener) {
        nativeSendMessage(options, listener);
    }

    // The listener hears how many messages remain unread.
    public void setLastConsumedMessageIndexWithResult(long index, CallbackListener<Long> listener) {
        nativeSetLastConsumedMessageIndexWithResult(index, listener);
    }

    // Null until a read position is reported.
    public Long getLastConsumedMessageIndex() { return nativeGetLastConsumedMessageIndex(); }

    native void nativeSendMessage(MessageOptions options, CallbackListener<Message> listener);
    native void nativeRemoveMessage(MessageImpl message, StatusListener listener);
    native void nativeGetMessageByIndex(long index, CallbackListener<Message> listener);
    native void nativeGetMessagesBefore(long index, int count, CallbackListener<List<Message>> listener);
    native void nativeGetMessagesAfter(long index, int count, CallbackListener<List<Message>> listener);
    native void nativeGetLastMessages(int count, CallbackListener<List<Message>> listener);
    native void nativeSetLastConsumedMessageIndexWithResult(long index, CallbackListener<Long> listener);
    native Long nativeGetLastConsumedMessageIndex();
    native void nativeAdvanceLastConsumedMessageIndexWithResult(long index, CallbackListener<Long> listener);
    native void nativeSetAllMessagesConsumedWithResult(CallbackListener<Long> listener);
    native void nativeSetNoMessagesConsumedWithResult(CallbackListener<Long> listener);
    native ConversationsClient nativeGetConversationsClient();
    native Conversation nativeGetConversation();
    @Override protected native void nativeDispose();
}
