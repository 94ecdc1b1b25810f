package com.zelkor.util;

// Why a Java transport call failed; native code reads the number only.
public final class ErrorReason {
    public static final ErrorReason UNSPECIFIED = new ErrorReason(0);
    public static final ErrorReason CANCELLED = new ErrorReason(1);
    public static final ErrorReason TIMEOUT = new ErrorReason(2);
    public static final ErrorReason UNAUTHORIZED = new ErrorReason(10);
    public static final ErrorReason TOKEN_EXPIRED = new ErrorReason(11);

    private final int value;

    private ErrorReason(int value) {
        this.value = value;
    }

    // Any number, also the ones that have no name here.
    public static ErrorReason of(int value) {
        return new ErrorReason(value);
    }

    public int getValue() {
        return value;
    }
}
