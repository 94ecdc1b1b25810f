package qrx.testing;

import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

// The bare JNI round trip the transport benchmark measures the bridge against:
// native code calls hop, one Java thread calls the native hopped back.
public final class JniHop {
    private final ExecutorService thread = Executors.newSingleThreadExecutor(runnable -> {
        Thread made = new Thread(runnable, "jni-hop");
        made.setDaemon(true);
        return made;
    });

    public void hop(long token) {
        thread.execute(() -> hopped(token));
    }

    public void close() {
        thread.shutdown();
    }

    private static native void hopped(long token);
}
