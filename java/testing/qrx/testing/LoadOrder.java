package qrx.testing;

import java.util.ArrayList;
import java.util.List;

// Classes that record when the VM initialises them (FindClass initialises), so a test
// can see in which order native code looked them up.
public final class LoadOrder {
    private static final List<String> loaded = new ArrayList<>();

    private LoadOrder() {}

    public static String order() { return String.join(",", loaded); }

    public static final class First {
        static { loaded.add("First"); }
    }

    public static final class Second {
        static { loaded.add("Second"); }
    }

    public static final class Third {
        static { loaded.add("Third"); }
    }
}
