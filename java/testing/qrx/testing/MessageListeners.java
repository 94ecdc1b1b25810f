package qrx.testing;

import com.zelkor.conversations.DetailedDeliveryReceipt;
import com.zelkor.conversations.Message;
import java.util.List;

// Listeners of the message natives, typed as the natives look them up, and two in
// the forms whose values would not match what the natives pass.
public final class MessageListeners {
    private MessageListeners() {}

    public static class OfMessage extends Listeners.Recording {
        public void onSuccess(Message value) { record("onSuccess(Message)", value); }
        public void onSuccess(Object value) { record("onSuccess(Object)", value); }
        public void onError(com.zelkor.util.ErrorInfo error) { record("onError", error); }
    }

    public static class OfList extends Listeners.Recording {
        public void onSuccess(List<?> value) { record("onSuccess(List)", value); }
        public void onSuccess(Object value) { record("onSuccess(Object)", value); }
        public void onError(com.zelkor.util.ErrorInfo error) { record("onError", error); }
    }

    public static class OfReceiptArray extends Listeners.Recording {
        public void onSuccess(DetailedDeliveryReceipt[] value) { record("onSuccess(array)", value); }
        public void onSuccess(Object value) { record("onSuccess(Object)", value); }
        public void onError(com.zelkor.util.ErrorInfo error) { record("onError", error); }
    }

    public static class OfPrimitiveLong extends Listeners.Recording {
        public void onSuccess(long value) { record("onSuccess(long)", value); }
        public void onSuccess(Object value) { record("onSuccess(Object)", value); }
        public void onError(com.zelkor.util.ErrorInfo error) { record("onError", error); }
    }
}
