package qrx.testing;

import com.zelkor.conversations.StatusListener;
import com.zelkor.util.ErrorInfo;

// A status listener whose calls a test waits for, from any thread.
public final class WaitingStatus extends StatusListener {
    private final CallLog log = new CallLog();

    @Override public void onSuccess() { log.add("onSuccess"); }

    @Override public void onError(ErrorInfo error) { log.add("onError " + error.getCode() + " " + error.getMessage()); }

    public boolean awaitCall(long millis) throws InterruptedException { return log.awaitCall(millis); }

    public String calls() { return log.calls(); }
}
