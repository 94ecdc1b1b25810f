package qrx.testing;

import com.zelkor.conversations.Conversation;
import com.zelkor.conversations.ConversationListener;
import com.zelkor.conversations.ConversationsClient;
import com.zelkor.conversations.ConversationsClientListener;
import com.zelkor.conversations.Message;
import com.zelkor.conversations.Participant;
import com.zelkor.conversations.User;
import com.zelkor.util.ErrorInfo;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.BooleanSupplier;

// Listeners of the client's events as native code calls them, from many threads at once.
public final class ClientEvents {
    private ClientEvents() {}

    // Each call as "name(arguments)", and every object it carried, in arrival order.
    public static final class Record {
        private final List<String> calls = new ArrayList<>();
        private final List<Object> objects = new ArrayList<>();
        private final List<Object[]> arguments = new ArrayList<>();

        synchronized void add(String name, Object... args) {
            StringBuilder call = new StringBuilder(name).append('(');
            for (int i = 0; i < args.length; ++i) {
                if (i > 0) call.append(',');
                call.append(describe(args[i]));
                objects.add(args[i]);
            }
            calls.add(call.append(')').toString());
            arguments.add(args);
            notifyAll();
        }

        // Waits until at least count calls arrived; false when they did not in time.
        public synchronized boolean awaitCalls(int count, long millis) throws InterruptedException {
            return awaitUntil(() -> calls.size() >= count, millis);
        }

        // Waits until at least that many calls read exactly so; false when they did not in time.
        public synchronized boolean awaitCall(String call, int times, long millis) throws InterruptedException {
            return awaitUntil(() -> Collections.frequency(calls, call) >= times, millis);
        }

        private boolean awaitUntil(BooleanSupplier done, long millis) throws InterruptedException {
            final long end = System.nanoTime() + millis * 1_000_000L;
            while (!done.getAsBoolean()) {
                final long left = (end - System.nanoTime()) / 1_000_000L;
                if (left <= 0) return false;
                wait(left);
            }
            return true;
        }

        public synchronized String calls() { return String.join(";", calls); }

        public synchronized Object object(int index) { return objects.get(index); }

        // The first argument of each call of that name, in arrival order.
        public synchronized List<Object> firstArguments(String name) {
            List<Object> first = new ArrayList<>();
            for (int i = 0; i < calls.size(); ++i) {
                if (calls.get(i).startsWith(name + "(") && arguments.get(i).length > 0) first.add(arguments.get(i)[0]);
            }
            return first;
        }

        private static String describe(Object arg) {
            if (arg == null) return "null";
            if (arg instanceof String || arg instanceof Long) return arg.toString();
            if (arg instanceof Enum) return ((Enum<?>) arg).name();
            if (arg instanceof ErrorInfo) {
                ErrorInfo error = (ErrorInfo) arg;
                return "ErrorInfo " + error.getCode() + " " + error.getMessage();
            }
            return arg.getClass().getSimpleName();
        }
    }

    public static final class Client implements ConversationsClientListener {
        public final Record record = new Record();

        @Override public void onConversationAdded(Conversation c) { record.add("onConversationAdded", c); }
        @Override public void onConversationUpdated(Conversation c, Conversation.UpdateReason reason) {
            record.add("onConversationUpdated", c, reason);
        }
        @Override public void onConversationDeleted(Conversation c) { record.add("onConversationDeleted", c); }
        @Override public void onNewMessageNotification(String conversationSid, String messageSid, long index) {
            record.add("onNewMessageNotification", conversationSid, messageSid, index);
        }
        @Override public void onAddedToConversationNotification(String sid) {
            record.add("onAddedToConversationNotification", sid);
        }
        @Override public void onRemovedFromConversationNotification(String sid) {
            record.add("onRemovedFromConversationNotification", sid);
        }
        @Override public void onNotificationSubscribed() { record.add("onNotificationSubscribed"); }
        @Override public void onNotificationFailed(ErrorInfo error) { record.add("onNotificationFailed", error); }
        @Override public void onUserUpdated(User user, User.UpdateReason reason) {
            record.add("onUserUpdated", user, reason);
        }
        @Override public void onUserSubscribed(User user) { record.add("onUserSubscribed", user); }
        @Override public void onUserUnsubscribed(User user) { record.add("onUserUnsubscribed", user); }
        @Override public void onClientSynchronization(ConversationsClient.SynchronizationStatus status) {
            record.add("onClientSynchronization", status);
        }
        @Override public void onConnectionStateChange(ConversationsClient.ConnectionState state) {
            record.add("onConnectionStateChange", state);
        }
        @Override public void onError(ErrorInfo error) { record.add("onError", error); }
        @Override public void onTokenExpired() { record.add("onTokenExpired"); }
        @Override public void onTokenAboutToExpire() { record.add("onTokenAboutToExpire"); }
    }

    // Added to a ConversationImpl, it hears what reaches the conversation's forwarder.
    public static final class OfConversation implements ConversationListener {
        public final Record record = new Record();

        @Override public void onMessageAdded(Message m) { record.add("onMessageAdded", m); }
        @Override public void onMessageUpdated(Message m, Message.UpdateReason reason) {
            record.add("onMessageUpdated", m, reason);
        }
        @Override public void onMessageDeleted(Message m) { record.add("onMessageDeleted", m); }
        @Override public void onParticipantAdded(Participant p) { record.add("onParticipantAdded", p); }
        @Override public void onParticipantUpdated(Participant p, Participant.UpdateReason reason) {
            record.add("onParticipantUpdated", p, reason);
        }
        @Override public void onParticipantDeleted(Participant p) { record.add("onParticipantDeleted", p); }
        @Override public void onTypingStarted(Conversation c, Participant p) { record.add("onTypingStarted", c, p); }
        @Override public void onTypingEnded(Conversation c, Participant p) { record.add("onTypingEnded", c, p); }
        @Override public void onSynchronizationChanged(Conversation c) { record.add("onSynchronizationChanged", c); }
    }

    // Counts what the benchmark sends, on either side.
    public static final class Counting implements ConversationsClientListener, ConversationListener {
        public final AtomicLong count = new AtomicLong();

        @Override public void onNewMessageNotification(String conversationSid, String messageSid, long index) {
            count.incrementAndGet();
        }
        @Override public void onMessageUpdated(Message m, Message.UpdateReason reason) { count.incrementAndGet(); }
    }
}
