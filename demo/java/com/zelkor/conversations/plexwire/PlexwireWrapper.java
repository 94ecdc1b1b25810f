package com.zelkor.conversations.plexwire;

import com.zelkor.plexwire.client.AuthData;
import com.zelkor.plexwire.client.ClientMetadata;
import com.zelkor.util.ErrorInfo;
import com.zelkor.util.ErrorReason;
import java.io.ByteArrayOutputStream;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.WebSocket;
import java.net.http.WebSocketHandshakeException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionStage;
import java.util.concurrent.ConcurrentHashMap;
import java.util.function.Consumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The websocket end of the transport for the demo: frames out as binary
// messages (each after a text message with the request's time limit, which
// the frame does not carry and the simulated services check), frames in through notifyRawDataReceived; what native code hands
// back is a pushed message (to notifyTargetedMessageReceived) or a reply
// native code did not complete, which completes its request's JniFuture. It
// dials the server it was given, not the endpoint the library computed.
public class PlexwireWrapper {
    // The header that carries the token of the upgrade.
    public static final String TOKEN_HEADER = "X-Zelkor-Token";
    private static final Duration CONNECT_TIMEOUT = Duration.ofSeconds(10);
    private static final String FAILED_JSON = "{\"reason\":12,\"status\":0,\"code\":0,\"message\":\"Connection lost\"}";

    // host:port of the server; set by the program before the client is made.
    public static volatile String server;
    // Told why the server could not be reached, or why it went.
    public static volatile Consumer<String> unreachable = reason -> {};
    // The endpoint the library computed for the last wrapper made.
    public static volatile String computedEndpoint;

    private final int nativeId;
    private final AuthData authData;
    private final Map<String, JniFuture> inFlight = new ConcurrentHashMap<>();
    private final Object sending = new Object();
    // The socket once open: frames sent before wait for it.
    private volatile CompletableFuture<WebSocket> opened = new CompletableFuture<>();
    private CompletableFuture<?> lastSend = CompletableFuture.completedFuture(null);
    private volatile WebSocket socket;
    private volatile boolean closing;

    public PlexwireWrapper(int nativeId, String url, boolean useProxy, AuthData authData,
                           ClientMetadata clientMetadata) {
        this.nativeId = nativeId;
        this.authData = authData;
        computedEndpoint = url;
    }

    public void connect() {
        closing = false;
        if (opened.isDone()) opened = new CompletableFuture<>();
        CompletableFuture<WebSocket> opening = opened;
        notifyConnecting();
        HttpClient.newBuilder().connectTimeout(CONNECT_TIMEOUT).build().newWebSocketBuilder()
            .connectTimeout(CONNECT_TIMEOUT)
            .header(TOKEN_HEADER, authData.token == null ? "" : authData.token)
            .buildAsync(URI.create("ws://" + server + "/"), new Listener())
            .whenComplete((made, failure) -> {
                if (failure == null) {
                    socket = made;
                    notifyConnected();
                    opening.complete(made);
                    return;
                }
                // The library hears why before the requests waiting for the socket fail:
                // otherwise their failure reaches it first as a lost connection.
                Throwable cause = failure.getCause() != null ? failure.getCause() : failure;
                if (cause instanceof WebSocketHandshakeException) {
                    refused((WebSocketHandshakeException) cause);
                } else {
                    lost(String.valueOf(cause.getMessage() != null ? cause.getMessage() : cause));
                }
                opening.completeExceptionally(failure);
            });
    }

    public void disconnect() {
        closeSocket();
    }

    public void close() {
        closeSocket();
    }

    private void closeSocket() {
        closing = true;
        WebSocket open = socket;
        socket = null;
        if (open != null) open.abort();
        opened.completeExceptionally(new IllegalStateException("closed"));
        failInFlight();
    }

    public void populateInitRegistrations(Set<String> types) {}

    public JniFuture sendRequest(int futureId, String requestId, long timeout, byte[] frame) {
        JniFuture future = new JniFuture(futureId);
        future.whenHandledInCpp = () -> inFlight.remove(requestId);
        inFlight.put(requestId, future);
        CompletableFuture<WebSocket> open = opened;
        synchronized (sending) {
            // One send at a time, as the socket wants.
            lastSend = lastSend.exceptionally(failure -> null)
                .thenCompose(done -> open)
                .thenCompose(socket -> socket.sendText("{\"timeout\":" + timeout + "}", true))
                .thenCompose(socket -> socket.sendBinary(ByteBuffer.wrap(frame), true))
                .exceptionally(failure -> {
                    JniFuture failed = inFlight.remove(requestId);
                    if (failed != null) failed.complete(false, FAILED_JSON);
                    return null;
                });
        }
        return future;
    }

    public JniFuture updateToken(int futureId, String token) {
        JniFuture future = new JniFuture(futureId);
        future.complete(true, "{\"statusCode\":200,\"status\":\"OK\",\"payload\":\"\"}");
        return future;
    }

    public void handleMessageReceived(byte[] bytes) {
        Frame frame = Frame.parse(bytes);
        if (frame == null) return;
        if ("reply".equals(frame.method)) {
            JniFuture future = inFlight.remove(frame.id);
            if (future != null) {
                future.complete(true, "{\"statusCode\":" + frame.status + ",\"status\":\"reply\",\"payload\":"
                                          + quote(frame.payload) + "}");
            }
        } else if ("message".equals(frame.method) && frame.messageType != null) {
            notifyTargetedMessageReceived(frame.messageType, frame.payload);
        }
    }

    private void refused(WebSocketHandshakeException refusal) {
        int status = refusal.getResponse().statusCode();
        Object body = refusal.getResponse().body();
        String text = body instanceof byte[] ? new String((byte[]) body, StandardCharsets.UTF_8)
            : body instanceof String ? (String) body : "";
        int code = Frame.intMember(text, "code", status);
        String message = Frame.textMember(text, "message", "Upgrade refused with status " + status);
        ErrorReason reason = status == 401 ? ErrorReason.UNAUTHORIZED : ErrorReason.UNSPECIFIED;
        notifyFatalError(new ErrorInfo(reason, status, code, message));
    }

    private void lost(String reason) {
        unreachable.accept(reason);
        notifyDisconnected(reason);
        failInFlight();
    }

    private void failInFlight() {
        for (String id : inFlight.keySet()) {
            JniFuture future = inFlight.remove(id);
            if (future != null) future.complete(false, FAILED_JSON);
        }
    }

    private final class Listener implements WebSocket.Listener {
        private final ByteArrayOutputStream parts = new ByteArrayOutputStream();

        @Override
        public CompletionStage<?> onBinary(WebSocket webSocket, ByteBuffer data, boolean last) {
            byte[] part = new byte[data.remaining()];
            data.get(part);
            parts.write(part, 0, part.length);
            if (last) {
                byte[] frame = parts.toByteArray();
                parts.reset();
                notifyRawDataReceived(frame, frame.length);
            }
            webSocket.request(1);
            return null;
        }

        @Override
        public CompletionStage<?> onClose(WebSocket webSocket, int statusCode, String reason) {
            if (!closing) lost("closed by the server (" + statusCode + ")");
            return null;
        }

        @Override
        public void onError(WebSocket webSocket, Throwable error) {
            if (!closing) lost(String.valueOf(error.getMessage() != null ? error.getMessage() : error));
        }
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

    // What the wrapper reads of a frame's header: id, method, reply status,
    // pushed message type; and the payload.
    static final class Frame {
        private static final Pattern STATUS = Pattern.compile("\"http_status\":\\{\"code\":(-?\\d+)");
        private static final Pattern SIZE = Pattern.compile("\"payload_size\":(\\d+)");

        String id;
        String method;
        String messageType;
        int status = -1;
        String payload = "";

        static Frame parse(byte[] bytes) {
            int lineEnd = indexOfCrLf(bytes, 0);
            if (lineEnd < 0) return null;
            String[] line = new String(bytes, 0, lineEnd, StandardCharsets.US_ASCII).split(" ");
            if (line.length != 3) return null;
            int headerSize;
            try {
                headerSize = Integer.parseInt(line[2]);
            } catch (NumberFormatException e) {
                return null;
            }
            int headerStart = lineEnd + 2;
            if (headerStart + headerSize > bytes.length) return null;
            String header = new String(bytes, headerStart, headerSize, StandardCharsets.UTF_8);
            Frame frame = new Frame();
            frame.id = textMember(header, "id", null);
            frame.method = textMember(header, "method", null);
            frame.messageType = textMember(header, "message_type", null);
            if (frame.id == null || frame.method == null) return null;
            Matcher status = STATUS.matcher(header);
            if (status.find()) frame.status = Integer.parseInt(status.group(1));
            Matcher size = SIZE.matcher(header);
            int payloadStart = headerStart + headerSize + 2;
            if (size.find()) {
                int payloadSize = Integer.parseInt(size.group(1));
                if (payloadStart + payloadSize > bytes.length) return null;
                frame.payload = new String(bytes, payloadStart, payloadSize, StandardCharsets.UTF_8);
            }
            return frame;
        }

        private static int indexOfCrLf(byte[] bytes, int from) {
            for (int at = from; at + 1 < bytes.length; at++) {
                if (bytes[at] == '\r' && bytes[at + 1] == '\n') return at;
            }
            return -1;
        }

        // The first string member of that name, its escapes undone.
        static String textMember(String json, String name, String otherwise) {
            Matcher found = Pattern.compile("\"" + name + "\":\"((?:[^\"\\\\]|\\\\.)*)\"").matcher(json);
            if (!found.find()) return otherwise;
            return found.group(1).replaceAll("\\\\(.)", "$1");
        }

        static int intMember(String json, String name, int otherwise) {
            Matcher found = Pattern.compile("\"" + name + "\":(-?\\d+)").matcher(json);
            return found.find() ? Integer.parseInt(found.group(1)) : otherwise;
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
