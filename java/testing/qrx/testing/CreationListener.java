package qrx.testing;

import com.zelkor.conversations.CallbackListener;
import com.zelkor.conversations.ConversationsClient;
import com.zelkor.conversations.ConversationsClientImpl;
import com.zelkor.util.ErrorInfo;

// A creation listener that records its calls; given a client, it disposes it from
// the callback, on whichever thread native code calls it, as applications do.
public final class CreationListener implements CallbackListener<ConversationsClient> {
    private final CallLog log = new CallLog();
    private volatile ConversationsClientImpl disposeFromCallback;

    public void setDisposeFromCallback(ConversationsClientImpl client) { disposeFromCallback = client; }

    @Override public void onSuccess(ConversationsClient result) { finish("onSuccess"); }

    @Override public void onError(ErrorInfo error) { finish("onError " + error.getCode() + " " + error.getMessage()); }

    private void finish(String call) {
        ConversationsClientImpl client = disposeFromCallback;
        if (client != null) client.dispose();
        log.add(call);
    }

    public boolean awaitCall(long millis) throws InterruptedException { return log.awaitCall(millis); }

    public String calls() { return log.calls(); }
}
