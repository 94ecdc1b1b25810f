package qrx.testing;

// Loads a native library on behalf of the application's class loader, as an
// application's own class would.
public final class Library {
    private Library() {}

    public static void load(String path) {
        System.load(path);
    }
}
