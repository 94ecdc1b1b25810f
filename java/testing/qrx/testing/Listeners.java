package qrx.testing;

import com.zelkor.conversations.CallbackListener;
import com.zelkor.conversations.StatusListener;
import com.zelkor.util.ErrorInfo;

// Listeners with each combination of success and error methods; every call is recorded.
public final class Listeners {
    private Listeners() {}

    public abstract static class Recording {
        public String calls = "";
        public Object lastValue;

        protected void record(String call, Object value) {
            calls += call + ";";
            lastValue = value;
        }
    }

    public static class Typed extends Recording {
        public void onSuccess() { record("onSuccess()", null); }
        public void onSuccess(Long value) { record("onSuccess(Long)", value); }
        public void onSuccess(Object value) { record("onSuccess(Object)", value); }
        public void onError(ErrorInfo error) { record("onError", error); }
    }

    public static class GenericOnly extends Recording {
        public void onSuccess(Object value) { record("onSuccess(Object)", value); }
        public void onError(ErrorInfo error) { record("onError", error); }
    }

    public static class NoSuccess extends Recording {
        public void onError(ErrorInfo error) { record("onError", error); }
    }

    public static class NoError extends Recording {
        public void onSuccess() { record("onSuccess()", null); }
    }

    public static class Throwing extends Recording {
        public void onSuccess() { throw new IllegalStateException("listener failed"); }
        public void onError(ErrorInfo error) { record("onError", error); }
    }

    // The bindings' listener types as an application implements them. A generic
    // implementation keeps only the erased onSuccess(Object).
    public static class Erased<T> extends Recording implements CallbackListener<T> {
        @Override public void onSuccess(T value) { record("onSuccess(Object)", value); }
        @Override public void onError(ErrorInfo error) { record("onError", error); }
    }

    public static class Status extends StatusListener {
        public String calls = "";
        public Object lastValue;

        @Override public void onSuccess() { calls += "onSuccess();"; lastValue = null; }
        @Override public void onError(ErrorInfo error) { calls += "onError;"; lastValue = error; }
    }
}
