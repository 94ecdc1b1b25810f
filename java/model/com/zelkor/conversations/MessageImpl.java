package com.zelkor.conversations;

import java.util.List;

public class MessageImpl extends NativeObject implements Message {
    // One attachment of a message.
    public static final class MediaImpl {
        public final MessageImpl message;
        public final String sid;
        public final String contentType;
        public final String category;
        public final String filename;
        public final long size;

        public MediaImpl(MessageImpl message, String sid, String contentType, String category, String filename,
                         long size) {
            this.message = message;
            this.sid = sid;
            this.contentType = contentType;
            this.category = category;
            this.filename = filename;
            this.size = size;
        }
    }

    public MessageImpl(long nativeHandle) {
        super(nativeHandle);
    }

    public String getBody() { return nativeGetMessageBody(); }

    @Override public native String getSid();
    @Override public native long getMessageIndex();
    public native String getAuthor();
    public native String getDateCreated();
    public native String getDateUpdated();
    public native String getLastUpdatedBy();
    public native Messages getMessages();
    native String nativeGetMessageBody();
    native void nativeUpdateMessageBody(String body, StatusListener listener);
    native String nativeGetChannelSid();
    native Conversation nativeGetChannel();
    native String nativeGetMemberSid();
    native Participant nativeGetMember();
    native String nativeGetAttributes();
    native void nativeUpdateAttributes(String attributes, StatusListener listener);
    native AggregatedDeliveryReceipt nativeGetAggregatedDelivery();
    native void nativeGetDetailedDeliveryReceiptList(CallbackListener<List<DetailedDeliveryReceipt>> listener);
    native List<MediaImpl> nativeGetMediaByCategories(String[] categories);
    native String nativeGetSubject();
    native String nativeGetContentSid();
    native ConversationsClient nativeGetConversationsClient();
    @Override protected native void nativeDispose();
}
