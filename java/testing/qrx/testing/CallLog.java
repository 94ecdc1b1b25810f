package qrx.testing;

// The calls of a listener as text ("call;" each), which a test waits for from any thread.
public final class CallLog {
    private String calls = "";

    public synchronized void add(String call) {
        calls += call + ";";
        notifyAll();
    }

    // Waits until a call arrived; false when none did in time.
    public synchronized boolean awaitCall(long millis) throws InterruptedException {
        final long end = System.currentTimeMillis() + millis;
        while (calls.isEmpty() && System.currentTimeMillis() < end) wait(Math.max(1, end - System.currentTimeMillis()));
        return !calls.isEmpty();
    }

    public synchronized String calls() { return calls; }
}
