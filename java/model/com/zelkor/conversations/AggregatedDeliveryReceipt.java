package com.zelkor.conversations;

// How many recipients a message reached in each delivery state.
public class AggregatedDeliveryReceipt {
    public enum DeliveryAmount {
        NONE(0),
        SOME(1),
        ALL(2);

        private final int value;

        DeliveryAmount(int value) { this.value = value; }

        public int getValue() { return value; }

        public static DeliveryAmount fromInt(int value) { return Enums.fromInt(values(), value, DeliveryAmount::getValue); }
    }

    public final int total;
    public final DeliveryAmount read;
    public final DeliveryAmount undelivered;
    public final DeliveryAmount delivered;
    public final DeliveryAmount failed;
    public final DeliveryAmount sent;

    public AggregatedDeliveryReceipt(int total, DeliveryAmount read, DeliveryAmount undelivered,
                                     DeliveryAmount delivered, DeliveryAmount failed, DeliveryAmount sent) {
        this.total = total;
        this.read = read;
        this.undelivered = undelivered;
        this.delivered = delivered;
        this.failed = failed;
        this.sent = sent;
    }
}
