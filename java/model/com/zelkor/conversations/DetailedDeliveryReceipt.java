package com.zelkor.conversations;

import java.util.Date;

// One recipient's delivery of a message.
public class DetailedDeliveryReceipt {
    public enum DeliveryStatus {
        READ(0),
        UNDELIVERED(1),
        DELIVERED(2),
        FAILED(3),
        SENT(4),
        NONE(5);

        private final int value;

        DeliveryStatus(int value) { this.value = value; }

        public int getValue() { return value; }

        public static DeliveryStatus fromInt(int value) { return Enums.fromInt(values(), value, DeliveryStatus::getValue); }
    }

    public final String sid;
    public final String messageSid;
    public final String conversationSid;
    public final String channelMessageSid;
    public final String participantSid;
    public final DeliveryStatus status;
    public final int errorCode;
    public final Date dateCreated;
    public final Date dateUpdated;

    public DetailedDeliveryReceipt(String sid, String messageSid, String conversationSid, String channelMessageSid,
                                   String participantSid, DeliveryStatus status, int errorCode, Date dateCreated,
                                   Date dateUpdated) {
        this.sid = sid;
        this.messageSid = messageSid;
        this.conversationSid = conversationSid;
        this.channelMessageSid = channelMessageSid;
        this.participantSid = participantSid;
        this.status = status;
        this.errorCode = errorCode;
        this.dateCreated = dateCreated;
        this.dateUpdated = dateUpdated;
    }
}
