package com.zelkor.plexwire.client;

// Texts describing the client; each may be null.
public class ClientMetadata {
    public final String[] values;

    public ClientMetadata(String env, String envv, String os, String osv, String osa, String dev, String devv,
                          String devt, String app, String appv, String product, String sdk, String sdkv) {
        this.values = new String[] {env, envv, os, osv, osa, dev, devv, devt, app, appv, product, sdk, sdkv};
    }
}
