package qrx.testing;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

// Client options whose region is answered only once the test opens the gate, so
// that the test acts while the creation thread waits in the first Java call. As
// client metadata, it waits in its first getter instead, and every text is null.
public final class GatedOptions {
    public final CountDownLatch gate = new CountDownLatch(1);
    public final CountDownLatch asked = new CountDownLatch(1);
    private final String region;
    private final int commandTimeout;

    public GatedOptions(String region, int commandTimeout) {
        this.region = region;
        this.commandTimeout = commandTimeout;
    }

    public String getRegion() throws InterruptedException {
        asked.countDown();
        gate.await(30, TimeUnit.SECONDS);
        return region;
    }

    public String getEnv() throws InterruptedException {
        asked.countDown();
        gate.await(30, TimeUnit.SECONDS);
        return null;
    }
    public String getEnvv() { return null; }
    public String getOs() { return null; }
    public String getOsv() { return null; }
    public String getOsa() { return null; }
    public String getDev() { return null; }
    public String getDevv() { return null; }
    public String getDevt() { return null; }
    public String getApp() { return null; }
    public String getAppv() { return null; }
    public String getSdk() { return null; }
    public String getSdkv() { return null; }

    public boolean useProxy() { return false; }

    public int getCommandTimeout() { return commandTimeout; }

    public void open() { gate.countDown(); }

    public boolean awaitAsked() throws InterruptedException { return asked.await(30, TimeUnit.SECONDS); }
}
