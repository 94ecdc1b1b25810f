package com.zelkor.conversations;

public interface Conversation {
    enum NotificationLevel {
        DEFAULT(0),
        MUTED(1);

        private final int value;

        NotificationLevel(int value) { this.value = value; }

        public int getValue() { return value; }

        public static NotificationLevel fromInt(int value) { return Enums.fromInt(values(), value, NotificationLevel::getValue); }
    }

    enum ConversationStatus {
        INVITED(0),
        JOINED(1),
        NOT_PARTICIPATING(2);

        private final int value;

        ConversationStatus(int value) { this.value = value; }

        public int getValue() { return value; }

        public static ConversationStatus fromInt(int value) { return Enums.fromInt(values(), value, ConversationStatus::getValue); }
    }

    enum SynchronizationStatus {
        NONE(0),
        IDENTIFIER(1),
        METADATA(2),
        ALL(3),
        FAILED(4);

        private final int value;

        SynchronizationStatus(int value) { this.value = value; }

        public int getValue() { return value; }

        public static SynchronizationStatus fromInt(int value) { return Enums.fromInt(values(), value, SynchronizationStatus::getValue); }
    }

    enum ConversationState {
        UNDEFINED(0),
        ACTIVE(1),
        INACTIVE(2),
        CLOSED(3);

        private final int value;

        ConversationState(int value) { this.value = value; }

        public int getValue() { return value; }

        public static ConversationState fromInt(int value) { return Enums.fromInt(values(), value, ConversationState::getValue); }
    }

    enum UpdateReason {
        SYNCHRONIZATION_STATUS(0),
        STATUS(1),
        LAST_READ_MESSAGE_INDEX(2),
        UNIQUE_NAME(3),
        FRIENDLY_NAME(4),
        ATTRIBUTES(5),
        LAST_MESSAGE(6),
        NOTIFICATION_LEVEL(7),
        STATE(8);

        private final int value;

        UpdateReason(int value) { this.value = value; }

        public int getValue() { return value; }

        public static UpdateReason fromInt(int value) { return Enums.fromInt(values(), value, UpdateReason::getValue); }
    }

    String getSid();

    String getFriendlyName();

    void addListener(ConversationListener listener);

    void removeListener(ConversationListener listener);

    void setFriendlyName(String friendlyName, StatusListener listener);

    void getUnconsumedMessagesCount(CallbackListener<Long> listener);

    void getMessagesCount(CallbackListener<Long> listener);
}
