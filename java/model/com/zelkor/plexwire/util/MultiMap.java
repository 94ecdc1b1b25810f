package com.zelkor.plexwire.util;

import java.util.ArrayList;
import java.util.List;
import java.util.TreeMap;

// Loaded by the native library at start; no native code calls its members.
public class MultiMap extends TreeMap<String, List<String>> {
    private static final long serialVersionUID = 1L;

    public void add(String key, String value) {
        computeIfAbsent(key, k -> new ArrayList<>()).add(value);
    }
}
