package qrx.testing;

import com.zelkor.conversations.CallbackListener;
import com.zelkor.util.ErrorInfo;

// A callback listener whose calls a test waits for, from any thread; it keeps
// the last value it was given.
public final class WaitingCallback<T> implements CallbackListener<T> {
    private final CallLog log = new CallLog();
    private volatile Object value;

    @Override public void onSuccess(T result) {
        value = result;
        log.add("onSuccess");
    }

    @Override public void onError(ErrorInfo error) {
        value = error;
        log.add("onError " + error.getCode() + " " + error.getMessage());
    }

    public boolean awaitCall(long millis) throws InterruptedException { return log.awaitCall(millis); }

    public String calls() { return log.calls(); }

    public Object value() { return value; }
}
