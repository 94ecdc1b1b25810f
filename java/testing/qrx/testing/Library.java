package qrx.testing;

import java.io.IOException;
import java.io.InputStream;

// Loads a native library on behalf of a class loader, as an application's own class would.
public final class Library {
    private Library() {}

    public static void load(String path) {
        System.load(path);
    }

    // Loads it from a class of a loader that sees the JDK's classes only.
    public static void loadWithoutApplicationClasses(String path) throws ReflectiveOperationException, IOException {
        byte[] bytes;
        try (InputStream in = Library.class.getResourceAsStream("Library$Loader.class")) {
            bytes = in.readAllBytes();
        }
        Class<?> loader = new IsolatedLoader().define(Loader.class.getName(), bytes);
        loader.getMethod("load", String.class).invoke(null, path);
    }

    public static final class Loader {
        public static void load(String path) {
            System.load(path);
        }
    }

    private static final class IsolatedLoader extends ClassLoader {
        IsolatedLoader() {
            super(null);
        }

        Class<?> define(String name, byte[] bytes) {
            return defineClass(name, bytes, 0, bytes.length);
        }
    }
}
