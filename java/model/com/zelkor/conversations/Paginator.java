package com.zelkor.conversations;

// Pages of a result, requested one after another.
public class Paginator extends NativeObject {
    public Paginator(long nativeHandle) {
        super(nativeHandle);
    }

    native void nativeRequestNextPage(String pageToken, int pageSize, Object listener);
    @Override protected native void nativeDispose();
}
