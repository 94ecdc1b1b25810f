package com.zelkor.conversations;

import com.zelkor.util.ErrorInfo;

// A result of type T, or an error. Erased, onSuccess takes an Object: native code
// finds it under its backup signature.
public interface CallbackListener<T> {
    void onSuccess(T result);

    default void onError(ErrorInfo errorInfo) {}
}
