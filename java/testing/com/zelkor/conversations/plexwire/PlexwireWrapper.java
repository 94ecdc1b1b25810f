package com.zelkor.conversations.plexwire;

import com.zelkor.plexwire.client.AuthData;
import com.zelkor.plexwire.client.ClientMetadata;
import com.zelkor.util.ErrorInfo;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The websocket end of the transport, without a socket: it records what native
// code hands it, and lets a test play the far end through the same natives the
// real wrapper calls.
public class PlexwireWrapper {
    public static final class SentRequest {
        public final int futureId;
        public final String requestId;
        public final long timeout;
        public final byte[] frame;
        public final JniFuture future;

        SentRequest(int futureId, String requestId, long timeout, byte[] frame, JniFuture future) {
            this.futureId = futureId;
            this.requestId = requestId;
            this.timeout = timeout;
            this.frame = frame;
            this.future = future;
        }
    }

    public static final class TokenUpdate {
        public final int futureId;
        public final String token;
        public final JniFuture future;

        TokenUpdate(int futureId, String token, JniFuture future) {
            this.futureId = futureId;
            this.token = token;
            this.future = future;
        }
    }

    // Every wrapper made in this VM, in order.
    public static final List<PlexwireWrapper> instances = Collections.synchronizedList(new ArrayList<>());

    private final int nativeId;
    public final String url;
    public final boolean useProxy;
    public final AuthData authData;
    public final ClientMetadata clientMetadata;

    public final List<String> calls = Collections.synchronizedList(new ArrayList<>());
    public volatile Set<String> registrations = new TreeSet<>();
    public final LinkedBlockingQueue<SentRequest> requests = new LinkedBlockingQueue<>();
    public final LinkedBlockingQueue<TokenUpdate> tokenUpdates = new LinkedBlockingQueue<>();
    public final LinkedBlockingQueue<byte[]> handedBack = new LinkedBlockingQueue<>();
    private final Map<String, SentRequest> inFlight = new ConcurrentHashMap<>();

    // A reply handed back is turned into the request's Java result, as the real
    // wrapper does.
    public volatile boolean completeHandedBackReplies = false;
    // Requests failed at once, inside sendRequest, with this error JSON (null: not).
    public volatile String failRequestsAtOnce = null;
    // While set, sendRequest returns only once it is counted down (or after ten
    // seconds), as a call slow to return would: the request is recorded first.
    public volatile CountDownLatch sendRequestGate = null;
    private volatile ExecutorService answering;
    // The answering far end's reply frame, with a placeholder id at answerIdAt.
    private volatile byte[] answerTemplate;
    private volatile int answerIdAt;
    private volatile int answerStatus;

    public PlexwireWrapper(int nativeId, String url, boolean useProxy, AuthData authData,
                           ClientMetadata clientMetadata) {
        this.nativeId = nativeId;
        this.url = url;
        this.useProxy = useProxy;
        this.authData = authData;
        this.clientMetadata = clientMetadata;
        instances.add(this);
    }

    public static PlexwireWrapper last() {
        synchronized (instances) {
            return instances.isEmpty() ? null : instances.get(instances.size() - 1);
        }
    }

    public int nativeId() {
        return nativeId;
    }

    public void connect() {
        calls.add("connect");
    }

    public void disconnect() {
        calls.add("disconnect");
    }

    public void close() {
        calls.add("close");
        ExecutorService running = answering;
        if (running != null) running.shutdown();
    }

    public void populateInitRegistrations(Set<String> types) {
        calls.add("populateInitRegistrations");
        registrations = new TreeSet<>(types);
    }

    public JniFuture sendRequest(int futureId, String requestId, long timeout, byte[] frame) {
        JniFuture future = new JniFuture(futureId);
        SentRequest request = new SentRequest(futureId, requestId, timeout, frame, future);
        inFlight.put(requestId, request);
        ExecutorService running = answering;
        if (running != null) {
            // Not recorded, and forgotten once completed natively: the answering
            // far end serves benchmarks of any length.
            future.whenHandledInCpp = () -> inFlight.remove(requestId);
            running.execute(() -> answer(requestId));
            return future;
        }
        requests.add(request);
        String failure = failRequestsAtOnce;
        if (failure != null) future.complete(false, failure);
        CountDownLatch gate = sendRequestGate;
        if (gate != null) {
            try {
                gate.await(10, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        return future;
    }

    public JniFuture updateToken(int futureId, String token) {
        JniFuture future = new JniFuture(futureId);
        tokenUpdates.add(new TokenUpdate(futureId, token, future));
        return future;
    }

    public void handleMessageReceived(byte[] frame) {
        handedBack.add(frame);
        if (!completeHandedBackReplies) return;
        Frame parsed = Frame.parse(frame);
        if (parsed == null || !"reply".equals(parsed.method)) return;
        SentRequest request = inFlight.remove(parsed.id);
        if (request == null) return;
        request.future.complete(true, "{\"statusCode\":" + parsed.status + ",\"status\":\"reply\",\"payload\":"
                                          + quote(parsed.payload) + "}");
    }

    // From now on every request is answered at once, on a Java thread of the
    // far end, by a reply frame with this status and the body {}. The frame is
    // made once; each answer only copies it and writes the request's id in.
    public void answerEveryRequest(int status) {
        String placeholder = "RQ" + "0".repeat(32);
        byte[] template = replyFrame(placeholder, status, "{}");
        answerIdAt = indexOf(template, placeholder.getBytes(StandardCharsets.US_ASCII));
        answerStatus = status;
        answerTemplate = template;
        answering = Executors.newSingleThreadExecutor(runnable -> {
            Thread thread = new Thread(runnable, "plexwire-far-end");
            thread.setDaemon(true);
            return thread;
        });
    }

    private void answer(String requestId) {
        byte[] template = answerTemplate;
        if (requestId.length() != 34) {
            receive(replyFrame(requestId, answerStatus, "{}"));
            return;
        }
        byte[] frame = template.clone();
        for (int i = 0; i < requestId.length(); i++) frame[answerIdAt + i] = (byte) requestId.charAt(i);
        notifyRawDataReceived(frame, frame.length);
    }

    private static int indexOf(byte[] bytes, byte[] part) {
        outer:
        for (int at = 0; at + part.length <= bytes.length; at++) {
            for (int i = 0; i < part.length; i++) {
                if (bytes[at + i] != part[i]) continue outer;
            }
            return at;
        }
        throw new IllegalStateException("placeholder not in the frame");
    }

    // The far end's reply to a request, as a frame.
    public static byte[] replyFrame(String requestId, int status, String payload) {
        byte[] body = payload.getBytes(StandardCharsets.UTF_8);
        String header = "{\"http_headers\":{\"Content-Type\":\"application/json\"},\"http_status\":{\"code\":"
                        + status + ",\"status\":\"reply\"},\"id\":" + quote(requestId)
                        + ",\"method\":\"reply\",\"payload_size\":" + body.length
                        + ",\"payload_type\":\"application/json\",\"status\":{\"code\":" + status
                        + ",\"status\":\"reply\"}}";
        byte[] head = header.getBytes(StandardCharsets.UTF_8);
        byte[] line = ("PLEXWIRE V3.0 " + head.length + "\r\n").getBytes(StandardCharsets.UTF_8);
        int size = line.length + head.length + 2 + (body.length > 0 ? body.length + 2 : 0);
        byte[] frame = new byte[size];
        int at = 0;
        System.arraycopy(line, 0, frame, at, line.length);
        at += line.length;
        System.arraycopy(head, 0, frame, at, head.length);
        at += head.length;
        frame[at++] = '\r';
        frame[at++] = '\n';
        if (body.length > 0) {
            System.arraycopy(body, 0, frame, at, body.length);
            at += body.length;
            frame[at++] = '\r';
            frame[at] = '\n';
        }
        return frame;
    }

    public void reply(String requestId, int status, String payload) {
        byte[] frame = replyFrame(requestId, status, payload);
        notifyRawDataReceived(frame, frame.length);
    }

    public void receive(byte[] frame) {
        notifyRawDataReceived(frame, frame.length);
    }

    static String quote(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (char c : text.toCharArray()) {
            if (c == '"' || c == '\\') {
                out.append('\\').append(c);
            } else if (c < 0x20) {
                out.append(String.format("\\u%04x", (int) c));
            } else {
                out.append(c);
            }
        }
        return out.append('"').toString();
    }

    // Just enough of a frame's header to route a reply.
    static final class Frame {
        private static final Pattern ID = Pattern.compile("\"id\":\"((?:[^\"\\\\]|\\\\.)*)\"");
        private static final Pattern METHOD = Pattern.compile("\"method\":\"([^\"]*)\"");
        private static final Pattern STATUS = Pattern.compile("\"status\":\\{\"code\":(-?\\d+)");

        String id;
        String method;
        int status;
        String payload;

        static Frame parse(byte[] bytes) {
            String text = new String(bytes, StandardCharsets.UTF_8);
            int lineEnd = text.indexOf("\r\n");
            if (lineEnd < 0) return null;
            String[] parts = text.substring(0, lineEnd).split(" ");
            if (parts.length != 3) return null;
            int headerStart = lineEnd + 2;
            int headerSize;
            try {
                headerSize = Integer.parseInt(parts[2]);
            } catch (NumberFormatException e) {
                return null;
            }
            byte[] head = new byte[Math.max(0, Math.min(headerSize, bytes.length - headerStart))];
            System.arraycopy(bytes, lineEnd + 2, head, 0, head.length);
            String header = new String(head, StandardCharsets.UTF_8);
            Frame frame = new Frame();
            Matcher id = ID.matcher(header);
            Matcher method = METHOD.matcher(header);
            Matcher status = STATUS.matcher(header);
            if (!id.find() || !method.find()) return null;
            frame.id = id.group(1);
            frame.method = method.group(1);
            frame.status = status.find() ? Integer.parseInt(status.group(1)) : -1;
            int payloadStart = headerStart + head.length + 2;
            int payloadSize = Math.max(0, bytes.length - payloadStart - 2);
            frame.payload = payloadSize > 0
                ? new String(bytes, payloadStart, payloadSize, StandardCharsets.UTF_8) : "";
            return frame;
        }
    }

    public native void notifyConnecting();
    public native void notifyConnected();
    public native void notifyDisconnected(String reason);
    public native void notifyNonFatalError(ErrorInfo error);
    public native void notifyFatalError(ErrorInfo error);
    public native void notifyTokenAboutToExpire();
    public native void notifyTokenExpired();
    public native void notifyTargetedMessageReceived(String messageType, String message);
    public native void notifyRawDataReceived(byte[] data, int length);
}
