package qrx.testing;

import com.zelkor.conversations.CallbackListener;
import com.zelkor.conversations.ConversationsClient;
import com.zelkor.conversations.ConversationsClientImpl;
import com.zelkor.util.ErrorInfo;

// A creation listener that records its calls; given a client, it disposes it from
// the callback, on whichever thread native code calls it, as applications do.
public final class CreationListener extends Listeners.Recording implements CallbackListener<ConversationsClient> {
    private volatile ConversationsClientImpl disposeFromCallback;

    public void setDisposeFromCallback(ConversationsClientImpl client) { disposeFromCallback = client; }

    @Override public void onSuccess(ConversationsClient result) { finish("onSuccess", result); }

    @Override public void onError(ErrorInfo error) {
        finish("onError " + error.getCode() + " " + error.getMessage(), error);
    }

    private void finish(String call, Object value) {
        ConversationsClientImpl client = disposeFromCallback;
        if (client != null) client.dispose();
        synchronized (this) {
            record(call, value);
            notifyAll();
        }
    }

    public synchronized boolean awaitCall(long millis) throws InterruptedException {
        final long end = System.currentTimeMillis() + millis;
        while (calls.isEmpty() && System.currentTimeMillis() < end) wait(Math.max(1, end - System.currentTimeMillis()));
        return !calls.isEmpty();
    }

    public synchronized String calls() { return calls; }
}
