package qrx.testing;

import com.zelkor.conversations.StatusListener;
import com.zelkor.util.ErrorInfo;

// A status listener whose calls a test waits for, from any thread.
public final class WaitingStatus extends StatusListener {
    private String calls = "";

    @Override public synchronized void onSuccess() { add("onSuccess"); }

    @Override public synchronized void onError(ErrorInfo error) {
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
}
