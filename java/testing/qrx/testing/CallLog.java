package qrx.testing;

// The calls a listener heard, from any thread, which a test waits for.
public final class CallLog {
    private String calls = "";

    public synchronized void add(String call) {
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
