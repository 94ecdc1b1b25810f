package com.zelkor.conversations;

// The Java half of a native context: the context's address, given once to the
// constructor, and the disposed flag native code reads before it trusts the address.
public abstract class NativeObject {
    // Written once: by the constructor, or (the client) by its creation.
    protected long nativeHandle;
    protected volatile boolean isDisposed;

    // Native code may hold a lock while this runs: a constructor calls no native.
    protected NativeObject(long nativeHandle) {
        this.nativeHandle = nativeHandle;
    }

    // Frees the native context once; later calls do nothing.
    public void dispose() {
        synchronized (this) {
            if (isDisposed) return;
            isDisposed = true;
        }
        nativeDispose();
    }

    public boolean isDisposed() {
        return isDisposed;
    }

    protected abstract void nativeDispose();
}
