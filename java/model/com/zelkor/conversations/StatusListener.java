package com.zelkor.conversations;

import com.zelkor.util.ErrorInfo;

// The outcome of an operation without a result.
public abstract class StatusListener {
    public abstract void onSuccess();

    public void onError(ErrorInfo errorInfo) {}
}
