package com.zelkor.util;

public class ErrorInfo {
    private final ErrorReason reason;
    private final int status;
    private final int code;
    private final String message;

    public ErrorInfo(int code, String message) {
        this(ErrorReason.UNSPECIFIED, 0, code, message);
    }

    public ErrorInfo(ErrorReason reason, int status, int code, String message) {
        this.reason = reason;
        this.status = status;
        this.code = code;
        this.message = message;
    }

    public ErrorReason getReason() {
        return reason;
    }

    public int getStatus() {
        return status;
    }

    public int getCode() {
        return code;
    }

    public String getMessage() {
        return message;
    }
}
