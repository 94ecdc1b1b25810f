package com.zelkor.plexwire.client;

import java.util.List;

// The credentials the native transport hands to the wrapper.
public class AuthData {
    public final String token;
    public final String activeGrant;
    public final String product;
    public final List<String> certificates;
    public final String options;

    public AuthData(String token, String activeGrant, String product, List<String> certificates, String options) {
        this.token = token;
        this.activeGrant = activeGrant;
        this.product = product;
        this.certificates = certificates;
        this.options = options;
    }
}
