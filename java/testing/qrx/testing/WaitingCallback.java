package qrx.testing;

import com.zelkor.conversations.CallbackListener;
import com.zelkor.util.ErrorInfo;

// A callback listener whose calls a test waits for, from any thread; it keeps
// the last value it was given.
public final class WaitingCallback<T> implements CallbackListener<T> {
    private String calls = "";
    private Object value;

    @Override public synchronized void onSuccess(T result) {
        value = result;
        add("onSuccess");
    }

    @Override public synchronized void onError(ErrorInfo error) {
        value = error;
        add("onError " + error.getCode() + " " + error.getMessage());
    }

    private void add(String call) {
        calls += call + ";";
        notifyAll();
    }

    public synchronized boolean awaitCall(long millis) throws InterruptedException {
        final long end = System.currentTimeMillis() + millis;
        while (calls.isEmpty() && System.currentTimeMillis() < end) wait(Math.max(1, end - System.currentTimeMillis()));
        return !calls.isEmpty();
    }

    public synchronized String calls() { return calls; }

    public synchronized Object value() { return value; }
}
