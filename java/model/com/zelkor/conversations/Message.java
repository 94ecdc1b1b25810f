package com.zelkor.conversations;

public interface Message {
    enum UpdateReason {
        BODY(0),
        ATTRIBUTES(1),
        DELIVERY_RECEIPT(2),
        SUBJECT(3);

        private final int value;

        UpdateReason(int value) { this.value = value; }

        public int getValue() { return value; }

        public static UpdateReason fromInt(int value) { return Enums.fromInt(values(), value, UpdateReason::getValue); }
    }

    String getSid();

    long getMessageIndex();
}
