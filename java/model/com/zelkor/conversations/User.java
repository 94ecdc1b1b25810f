package com.zelkor.conversations;

public interface User {
    enum UpdateReason {
        FRIENDLY_NAME(0),
        ATTRIBUTES(1),
        REACHABILITY_ONLINE(2),
        REACHABILITY_NOTIFIABLE(3);

        private final int value;

        UpdateReason(int value) { this.value = value; }

        public int getValue() { return value; }

        public static UpdateReason fromInt(int value) { return Enums.fromInt(values(), value, UpdateReason::getValue); }
    }

    String getIdentity();
}
