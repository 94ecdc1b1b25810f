package qrx.demo;

import com.zelkor.conversations.CallbackListener;
import com.zelkor.conversations.Conversation;
import com.zelkor.conversations.ConversationImpl;
import com.zelkor.conversations.ConversationListener;
import com.zelkor.conversations.ConversationsClient;
import com.zelkor.conversations.ConversationsClientImpl;
import com.zelkor.conversations.ConversationsClientListener;
import com.zelkor.conversations.Message;
import com.zelkor.conversations.MessageImpl;
import com.zelkor.conversations.Messages;
import com.zelkor.conversations.Participant;
import com.zelkor.conversations.ParticipantImpl;
import com.zelkor.conversations.StatusListener;
import com.zelkor.conversations.plexwire.PlexwireWrapper;
import com.zelkor.util.ErrorInfo;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

// The library's main job in one run: a client over the demo server, its
// conversations, a join, a message and an answer, a read position, a shutdown.
// One line per step ("demo:") and per listener call ("event:").
public final class Demo {
    // What the demo server accepts.
    static final String DEMO_TOKEN = "demo-token-1";
    // Who answers in "general".
    static final String OTHER = "bob";
    static final String GREETING = "Hello from the demo";
    static final String PUSH_TOKEN = "demo-fcm-token";
    static final long STEP_SECONDS = 15;
    static final int EXIT_FAILED = 1;
    static final int EXIT_UNREACHABLE = 2;
    static final int EXIT_DENIED = 3;

    // Ends the run with its exit status.
    static final class Stop extends Exception {
        private static final long serialVersionUID = 1L;
        final int status;

        Stop(int status, String line) {
            super(line);
            this.status = status;
        }
    }

    private final String server;
    private final CompletableFuture<String> unreachable = new CompletableFuture<>();
    private final CompletableFuture<Void> denied = new CompletableFuture<>();
    private final CompletableFuture<Void> synchronised = new CompletableFuture<>();
    private final CompletableFuture<ConversationsClient> created = new CompletableFuture<>();
    // The conversation's events the steps wait for.
    private final CompletableFuture<MessageImpl> ownMessageAdded = new CompletableFuture<>();
    private final CompletableFuture<Void> typingStarted = new CompletableFuture<>();
    private final CompletableFuture<Void> typingEnded = new CompletableFuture<>();
    private final CompletableFuture<MessageImpl> answerAdded = new CompletableFuture<>();
    private final CompletableFuture<Long> otherRead = new CompletableFuture<>();
    // The registration the creation's registration listener answers next.
    private volatile CompletableFuture<Void> registration;
    private ConversationsClientImpl client;

    private Demo(String server) {
        this.server = server;
    }

    // The conversation's events, shown after the step during which they came,
    // so the log reads in the order of cause and effect.
    private static final List<String> heard = new ArrayList<>();

    static synchronized void say(String line) {
        System.out.println(line);
        System.out.flush();
    }

    static synchronized void hear(String line) {
        heard.add(line);
    }

    static synchronized void showHeard() {
        heard.forEach(System.out::println);
        heard.clear();
        System.out.flush();
    }

    // A step's line, then the events heard during the step.
    static synchronized void step(String line) {
        say(line);
        showHeard();
    }

    public static void main(String[] args) {
        String server = null;
        String library = null;
        String token = DEMO_TOKEN;
        boolean verbose = false;
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--server": server = args[++i]; break;
                case "--library": library = args[++i]; break;
                case "--token": token = args[++i]; break;
                case "--verbose": verbose = true; break;
                default:
                    System.err.println("usage: Demo --server HOST:PORT --library PATH [--token T] [--verbose]");
                    System.exit(EXIT_FAILED);
            }
        }
        if (server == null || library == null) {
            System.err.println("usage: Demo --server HOST:PORT --library PATH [--token T] [--verbose]");
            System.exit(EXIT_FAILED);
        }
        System.exit(new Demo(server).run(library, token, verbose));
    }

    private int run(String library, String token, boolean verbose) {
        try {
            System.load(library);
            say("demo: server " + server + "; library loaded from " + library);
            // Android's priorities: 3 debug; 8 silences the library.
            ConversationsClientImpl.setLogLevel(verbose ? 3 : 8);
            steps(token);
            return 0;
        } catch (Stop stop) {
            showHeard();
            say(stop.getMessage());
            return stop.status;
        } finally {
            shutDown();
        }
    }

    private void steps(String token) throws Stop {
        PlexwireWrapper.server = server;
        PlexwireWrapper.unreachable = reason -> unreachable.complete(reason);
        client = ConversationsClientImpl.create(token,
            new ConversationsClientImpl.ClientMetadata("demo", "1", "linux", null, null, null, null, null, "qrx demo",
                                                       "1", null, null),
            new ConversationsClientImpl.Properties("", false, 0), null, new Events(),
            new CallbackListener<ConversationsClient>() {
                @Override public void onSuccess(ConversationsClient result) { created.complete(result); }

                @Override public void onError(ErrorInfo error) {
                    created.completeExceptionally(new IllegalStateException(describe(error)));
                }
            },
            new StatusListener() {
                @Override public void onSuccess() {
                    CompletableFuture<Void> waiting = registration;
                    if (waiting != null) waiting.complete(null);
                }

                @Override public void onError(ErrorInfo error) {
                    CompletableFuture<Void> waiting = registration;
                    if (waiting != null) waiting.completeExceptionally(new IllegalStateException(describe(error)));
                }
            });
        await("create", created);
        say("demo: client created, identity " + client.getMyIdentity());
        say("demo: the library's endpoint " + PlexwireWrapper.computedEndpoint + " (not dialled)");
        await("synchronize", synchronised);

        List<Conversation> mine = client.getConversations().getMyConversations();
        StringBuilder listed = new StringBuilder("demo: conversations: " + mine.size());
        String separator = " — ";
        for (Conversation each : mine) {
            ConversationImpl conversation = (ConversationImpl) each;
            listed.append(separator).append(conversation.getUniqueName()).append(" \"")
                .append(conversation.getFriendlyName()).append("\" ").append(conversation.getStatus());
            separator = ", ";
        }
        say(listed.toString());
        ConversationImpl general = find(mine, "general");
        if (general == null) throw failed("list", "no conversation \"general\"");

        general.addListener(new ConversationEvents());
        CompletableFuture<Void> joined = new CompletableFuture<>();
        general.join(new StatusListener() {
            @Override public void onSuccess() { joined.complete(null); }

            @Override public void onError(ErrorInfo error) {
                joined.completeExceptionally(new IllegalStateException(describe(error)));
            }
        });
        await("join", joined);
        CompletableFuture<Long> count = new CompletableFuture<>();
        general.getMessagesCount(callback(count));
        long messages = await("count messages", count);
        step("demo: joined general; messages: " + messages + ", last index " + general.getLastMessageIndex());

        Messages conversationMessages = general.getMessages();
        CompletableFuture<Message> sent = new CompletableFuture<>();
        conversationMessages.sendMessage(new Messages.MessageOptions().setBody(GREETING), callback(sent));
        MessageImpl greeting = (MessageImpl) await("send", sent);
        step("demo: sent index " + greeting.getMessageIndex() + " \"" + greeting.getBody() + "\"");
        heard("own message added", ownMessageAdded);
        heard("typing started", typingStarted);
        heard("typing ended", typingEnded);
        MessageImpl answer = heard("answer", answerAdded);

        CompletableFuture<Long> unread = new CompletableFuture<>();
        conversationMessages.setLastConsumedMessageIndexWithResult(answer.getMessageIndex(), callback(unread));
        long left = await("read position", unread);
        step("demo: read position " + conversationMessages.getLastConsumedMessageIndex() + ", unread " + left);
        heard("read by " + OTHER, otherRead);

        CompletableFuture<Void> registered = new CompletableFuture<>();
        registration = registered;
        client.registerFCMToken(PUSH_TOKEN);
        await("register push token", registered);
        step("demo: push token registered (fcm)");

        shutDown();
        step("demo: shut down");
        say("demo: OK");
    }

    // A listener that completes the future with the result or the error.
    private static <T, R extends T> CallbackListener<R> callback(CompletableFuture<T> result) {
        return new CallbackListener<R>() {
            @Override public void onSuccess(R value) { result.complete(value); }

            @Override public void onError(ErrorInfo error) {
                result.completeExceptionally(new IllegalStateException(describe(error)));
            }
        };
    }

    // Once: shut down and disposed.
    private void shutDown() {
        if (client == null || client.isDisposed()) return;
        client.shutdown();
        client.dispose();
    }

    private static ConversationImpl find(List<Conversation> conversations, String uniqueName) {
        for (Conversation each : conversations) {
            ConversationImpl conversation = (ConversationImpl) each;
            if (uniqueName.equals(conversation.getUniqueName())) return conversation;
        }
        return null;
    }

    // The step's result, unless it failed, ran out of time, or the server went
    // or refused the token first.
    private <T> T await(String step, CompletableFuture<T> result) throws Stop {
        CompletableFuture<Object> first = CompletableFuture.anyOf(result, unreachable, denied);
        try {
            first.get(STEP_SECONDS, TimeUnit.SECONDS);
        } catch (TimeoutException e) {
            throw failed(step, "no answer within " + STEP_SECONDS + " s");
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw failed(step, "interrupted");
        } catch (ExecutionException e) {
            // The step's own failure, read below.
        }
        if (unreachable.isDone()) {
            throw new Stop(EXIT_UNREACHABLE, "demo: cannot reach the server at " + server + ": " + unreachable.join());
        }
        if (denied.isDone()) throw deniedStop();
        try {
            return result.get();
        } catch (ExecutionException e) {
            throw failed(step, e.getCause().getMessage());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw failed(step, "interrupted");
        }
    }

    // An event the run waits for, shown with those heard before it.
    private <T> T heard(String step, CompletableFuture<T> event) throws Stop {
        T value = await(step, event);
        showHeard();
        return value;
    }

    // The creation's error, when one comes soon after the denial.
    private Stop deniedStop() {
        String line = "demo: token refused: connection DENIED";
        try {
            created.get(2, TimeUnit.SECONDS);
        } catch (ExecutionException e) {
            line += "; creation error " + e.getCause().getMessage();
        } catch (TimeoutException | InterruptedException e) {
            // No creation error came.
        }
        return new Stop(EXIT_DENIED, line);
    }

    private static Stop failed(String step, String reason) {
        return new Stop(EXIT_FAILED, "demo: FAILED " + step + ": " + reason);
    }

    static String describe(ErrorInfo error) {
        return error == null ? "no error information" : error.getCode() + " \"" + error.getMessage() + "\"";
    }

    // Events of "general"; the demo's own texts were shown when it sent them.
    private final class ConversationEvents implements ConversationListener {
        @Override public void onMessageAdded(Message added) {
            MessageImpl message = (MessageImpl) added;
            String author = message.getAuthor();
            boolean own = client.getMyIdentity().equals(author);
            hear("event: message added " + message.getMessageIndex() + " by " + author
                + (own ? "" : " \"" + message.getBody() + "\""));
            if (own && GREETING.equals(message.getBody())) ownMessageAdded.complete(message);
            if (OTHER.equals(author) && ownMessageAdded.isDone()) answerAdded.complete(message);
        }

        @Override public void onMessageUpdated(Message message, Message.UpdateReason reason) {
            hear("event: message updated " + message.getMessageIndex() + " " + reason);
        }

        @Override public void onMessageDeleted(Message message) {
            hear("event: message deleted " + message.getMessageIndex());
        }

        @Override public void onParticipantAdded(Participant participant) {
            hear("event: participant added " + participant.getIdentity());
        }

        @Override public void onParticipantUpdated(Participant updated, Participant.UpdateReason reason) {
            ParticipantImpl participant = (ParticipantImpl) updated;
            if (reason != Participant.UpdateReason.LAST_READ_MESSAGE_INDEX) {
                hear("event: participant " + participant.getIdentity() + " updated " + reason);
                return;
            }
            Long read = participant.getLastReadMessageIndex();
            hear("event: participant " + participant.getIdentity() + " read index " + read);
            if (OTHER.equals(participant.getIdentity()) && read != null) otherRead.complete(read);
        }

        @Override public void onParticipantDeleted(Participant participant) {
            hear("event: participant removed " + participant.getIdentity());
        }

        @Override public void onTypingStarted(Conversation conversation, Participant participant) {
            hear("event: typing started by " + participant.getIdentity());
            if (OTHER.equals(participant.getIdentity())) typingStarted.complete(null);
        }

        @Override public void onTypingEnded(Conversation conversation, Participant participant) {
            hear("event: typing ended by " + participant.getIdentity());
            if (OTHER.equals(participant.getIdentity())) typingEnded.complete(null);
        }
    }

    private final class Events implements ConversationsClientListener {
        @Override public void onConnectionStateChange(ConversationsClient.ConnectionState state) {
            say("event: connection " + state);
            if (state == ConversationsClient.ConnectionState.DENIED) denied.complete(null);
        }

        @Override public void onClientSynchronization(ConversationsClient.SynchronizationStatus status) {
            say("event: client synchronization " + status.getValue());
            if (status == ConversationsClient.SynchronizationStatus.COMPLETED) synchronised.complete(null);
            if (status == ConversationsClient.SynchronizationStatus.FAILED) {
                synchronised.completeExceptionally(new IllegalStateException("synchronization failed"));
            }
        }

        @Override public void onError(ErrorInfo error) { say("event: error " + describe(error)); }

        @Override public void onNotificationSubscribed() { say("event: push notifications subscribed"); }

        @Override public void onNotificationFailed(ErrorInfo error) {
            say("event: push notifications failed " + describe(error));
        }
    }
}
