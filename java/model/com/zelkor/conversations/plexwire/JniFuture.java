package com.zelkor.conversations.plexwire;

import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

// The Java side of one asynchronous transport call. Its outcome reaches native
// code at most once, through nativeNotifyCompleted with the call's identifier.
public class JniFuture {
    public static final String CANCELLED_JSON = "{\"reason\":\"Cancelled\"}";

    public final int futureId;
    public final AtomicInteger cancelCalls = new AtomicInteger();
    public final AtomicInteger handledInCppCalls = new AtomicInteger();
    private final AtomicBoolean reported = new AtomicBoolean();
    // Run when a reply frame completed the call natively.
    volatile Runnable whenHandledInCpp;

    public JniFuture(int futureId) {
        this.futureId = futureId;
    }

    // Nobody waits natively any longer; the call ends as cancelled.
    public void cancel() {
        cancelCalls.incrementAndGet();
        complete(false, CANCELLED_JSON);
    }

    // A reply frame completed the call natively; Java forgets it.
    public void onHandledInCpp() {
        handledInCppCalls.incrementAndGet();
        reported.set(true);
        Runnable hook = whenHandledInCpp;
        if (hook != null) hook.run();
    }

    // True when this reported the outcome; a later outcome is not reported.
    public boolean complete(boolean success, String json) {
        if (!reported.compareAndSet(false, true)) return false;
        nativeNotifyCompleted(futureId, success, json);
        return true;
    }

    // Reports although an outcome went out already, as a faulty far end might.
    public void completeAgain(boolean success, String json) {
        nativeNotifyCompleted(futureId, success, json);
    }

    public boolean isReported() {
        return reported.get();
    }

    public static native void nativeNotifyCompleted(int futureId, boolean success, String json);
}
