package com.zelkor.conversations;

public interface Participant {
    enum UpdateReason {
        LAST_READ_MESSAGE_INDEX(0),
        LAST_READ_TIMESTAMP(1),
        ATTRIBUTES(2);

        private final int value;

        UpdateReason(int value) { this.value = value; }

        public int getValue() { return value; }

        public static UpdateReason fromInt(int value) { return Enums.fromInt(values(), value, UpdateReason::getValue); }
    }

    String getSid();

    String getIdentity();
}
