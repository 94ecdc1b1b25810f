package com.zelkor.conversations;

public class ConversationsClientImpl extends NativeObject implements ConversationsClient {
    // What the client is made with: the region of the services, proxy use and the
    // command timeout in milliseconds.
    public static final class Properties {
        private final String region;
        private final boolean useProxy;
        private final int commandTimeout;

        public Properties(String region, boolean useProxy, int commandTimeout) {
            this.region = region;
            this.useProxy = useProxy;
            this.commandTimeout = commandTimeout;
        }

        public String getRegion() { return region; }

        public boolean useProxy() { return useProxy; }

        public int getCommandTimeout() { return commandTimeout; }
    }

    // Describes the application and device; any text may be null.
    public static final class ClientMetadata {
        private final String[] values;

        public ClientMetadata(String env, String envv, String os, String osv, String osa, String dev, String devv,
                              String devt, String app, String appv, String sdk, String sdkv) {
            this.values = new String[] {env, envv, os, osv, osa, dev, devv, devt, app, appv, sdk, sdkv};
        }

        public String getEnv() { return values[0]; }
        public String getEnvv() { return values[1]; }
        public String getOs() { return values[2]; }
        public String getOsv() { return values[3]; }
        public String getOsa() { return values[4]; }
        public String getDev() { return values[5]; }
        public String getDevv() { return values[6]; }
        public String getDevt() { return values[7]; }
        public String getApp() { return values[8]; }
        public String getAppv() { return values[9]; }
        public String getSdk() { return values[10]; }
        public String getSdkv() { return values[11]; }
    }

    public static final class MediaSettings {
        public final String mediaServiceAddress;
        public final String mediaSetServiceAddress;
        public final String grantProduct;
        public final int loadingTimeoutMs;
        public final int activeUploadLimit;

        public MediaSettings(String mediaServiceAddress, String mediaSetServiceAddress, String grantProduct,
                             int loadingTimeoutMs, int activeUploadLimit) {
            this.mediaServiceAddress = mediaServiceAddress;
            this.mediaSetServiceAddress = mediaSetServiceAddress;
            this.grantProduct = grantProduct;
            this.loadingTimeoutMs = loadingTimeoutMs;
            this.activeUploadLimit = activeUploadLimit;
        }
    }

    public ConversationsClientImpl(long nativeHandle) {
        super(nativeHandle);
    }

    // A new client; the creation listener hears once whether it is ready.
    public static ConversationsClientImpl create(String token, ClientMetadata metadata, Properties options,
                                                 String certificates, ConversationsClientListener clientListener,
                                                 CallbackListener<ConversationsClient> creationListener,
                                                 StatusListener registrationListener) {
        ConversationsClientImpl client = new ConversationsClientImpl(0);
        client.nativeHandle = client.nativeCreate(clientListener, creationListener, registrationListener, token,
                                                  metadata, options, certificates);
        return client;
    }

    // Native logging by android.util.Log priority (2 verbose .. 7 assert; 8 off).
    public static void setLogLevel(int level) { nativeSetLogLevel(level); }

    @Override public void shutdown() { nativeShutdown(nativeHandle); }

    // The creation's registration listener hears the outcome.
    public void registerFCMToken(String token) { nativeRegisterToken(nativeHandle, token, true); }

    public Conversations getConversations() { return nativeGetChannels(); }

    public Users getUsers() { return nativeGetUsers(); }

    static native void nativeSetLogLevel(int level);
    native long nativeCreate(ConversationsClientListener clientListener,
                             CallbackListener<ConversationsClient> creationListener,
                             StatusListener registrationListener, String token, ClientMetadata metadata,
                             Properties options, String certificates);
    @Override public native ConnectionState getConnectionState();
    public native String getMyIdentity();
    public native boolean isReachabilityEnabled();
    public native void simulateCrash(int kind);
    native Conversations nativeGetChannels();
    native Users nativeGetUsers();
    native void reconnect(long handle);
    native void nativeUpdateToken(String token, long handle, StatusListener listener);
    native void nativeShutdown(long handle);
    native void nativeRegisterToken(long handle, String token, boolean fcm);
    native void nativeUnregisterToken(long handle, String token, boolean fcm);
    native void nativeHandleNotification(long handle, String payload);
    native MediaSettings nativeGetMediaSettings();
    native Object nativeGetPlexwireWrapper();
    @Override protected native void nativeDispose();
}
