package qrx.testing;

// Fields and methods of every kind that native code reads and calls.
public class Probe {
    public long handle = -1234567890123L;
    public boolean flag;
    public Object empty;
    public String text = "field text";
    public int touched;

    public int answer() { return 42; }
    public boolean yes() { return true; }
    public String greeting() { return "h\u00e9llo \uD83D\uDE00"; }
    public String nothing() { return null; }
    public String echo(String value) { return value; }
    public String[] names() { return new String[] {"a", "b"}; }
    public String[] noNames() { return null; }
    public void touch() { touched++; }
    public void add(int amount, String label) { touched += amount; text = label; }
    public void fail() { throw new IllegalStateException("probe failed"); }

    public static String threadName() { return Thread.currentThread().getName(); }
}
