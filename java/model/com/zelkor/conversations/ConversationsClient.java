package com.zelkor.conversations;

public interface ConversationsClient {
    enum SynchronizationStatus {
        STARTED(0),
        INITIALIZED(1),
        COMPLETED(2),
        FAILED(3);

        private final int value;

        SynchronizationStatus(int value) { this.value = value; }

        public int getValue() { return value; }

        public static SynchronizationStatus fromInt(int value) { return Enums.fromInt(values(), value, SynchronizationStatus::getValue); }
    }

    enum ConnectionState {
        CONNECTING(0),
        CONNECTED(1),
        DISCONNECTED(2),
        DENIED(3),
        ERROR(4),
        FATAL_ERROR(5);

        private final int value;

        ConnectionState(int value) { this.value = value; }

        public int getValue() { return value; }

        public static ConnectionState fromInt(int value) { return Enums.fromInt(values(), value, ConnectionState::getValue); }
    }

    ConnectionState getConnectionState();

    void shutdown();
}
