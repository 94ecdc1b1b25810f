package com.zelkor.plexwire.util;

// Loaded by the native library at start; no native code calls its members.
public class HttpRequest {
    public HttpRequest() {}
}
