#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/optional.h"
#include "tests/support/messaging/MessagingRoutes.h"
#include "tests/support/tessel/SimulatedService.h"
#include "tests/support/tessel/TesselFaults.h"
#include "tests/support/tessel/TesselOutbox.h"
#include "tests/support/tessel/TesselService.h"

namespace qrx::testing {

struct MessagingSettings {
    std::string address = "https://messaging.example.com";
    std::string identity = "me";
    std::chrono::milliseconds commandTimeout{90000};
    int32_t typingTimeoutSeconds = 5;
    // Of the pages of users and of receipts.
    int32_t pageSize = 50;
    std::string myConversationsMap = "me.conversations";
    std::string myUserInfoMap = "me.userInfo";
};

struct MessagingUser {
    std::string identity;
    std::string friendlyName;
    std::string attributes = "{}";
    bool online = false;
    bool notifiable = false;
};

struct MessagingConversation {
    std::string sid;  // made up when empty
    std::string uniqueName;
    std::string friendlyName;
    std::string attributes = "{}";
    std::string type = "private";
    std::string state = "active";
    std::string createdBy;
    std::vector<std::string> participants;  // identities; the user's own makes it "joined"
    int64_t messagesCount = 0;
    nlohmann::json lastMessage;  // null when none
};

// The user's own entry for a conversation.
struct MessagingEntry {
    std::string status = "not_participating";  // "joined", "invited" or "not_participating"
    std::string notificationLevel = "default";
    optional<int64_t> lastReadMessageIndex;
    optional<int64_t> unreadMessagesCount;
};

// How the service answers one request of a route, chosen ahead by the test.
struct MessagingScripted {
    TesselScripted scripted = TesselScripted::served();
    optional<std::string> withoutKey;  // served, then this top-level key dropped
    bool held = false;                 // served only once released

    static MessagingScripted served() { return {}; }
    static MessagingScripted respond(int status, std::string body);
    static MessagingScripted error(int status, int code, const std::string& message);
    static MessagingScripted notJson(int status = 200) { return respond(status, "not json {"); }
    static MessagingScripted without(std::string key);
    static MessagingScripted heldUntilReleased();
    static MessagingScripted fail(TesselFailure failure);
    MessagingScripted after(std::chrono::milliseconds wait) const;
};

// The messaging service simulated with real state, beside the Tessel service
// into which it seeds the sync objects of the user's conversations: a request
// in, an answer out; typing notifications to the sink; pushes to the push
// target; departures from what the service accepts to the failure handler. A
// command changes the REST state and the sync objects in one step. Links no
// test framework. Thread-safe; handlers are called without its lock held.
class MessagingService : public SimulatedService {
public:
    using PushTarget = std::function<void(const std::string& messageType, const std::string& payload)>;

    MessagingService(std::shared_ptr<TesselService> tessel, MessagingSettings settings = {});
    ~MessagingService() override;
    MessagingService(const MessagingService&) = delete;
    MessagingService& operator=(const MessagingService&) = delete;

    const MessagingSettings& settings() const { return settings_; }
    std::string host() const;

    TesselAnswer handle(const TesselRequest& request) override;
    void flush() override { outbox_.flush(); }
    bool pushesWaiting() const override { return outbox_.waiting(); }
    void setSink(Sink sink) override { outbox_.setSink(std::move(sink)); }
    void setFailureHandler(FailureHandler handler) override;
    void setConnectionListener(ConnectionListener listener) override;
    bool transportUp() const override;

    // State.
    void addUser(const MessagingUser& user);
    // The conversation's sid; its sync objects are seeded at once.
    std::string addConversation(MessagingConversation conversation, MessagingEntry entry = {});
    void addReceipt(const std::string& conversationSid, const std::string& messageSid, nlohmann::json receipt);
    optional<MessagingConversation> conversation(const std::string& sid) const;
    optional<MessagingEntry> entry(const std::string& sid) const;
    // The unique names of the conversation's sync objects.
    std::string documentName(const std::string& sid) const { return sid + ".channel"; }
    std::string rosterName(const std::string& sid) const { return sid + ".roster"; }
    std::string messagesName(const std::string& sid) const { return sid + ".messages"; }
    std::string userInfoName(const std::string& identity) const;
    // The Tessel sid of a sync object the service seeded, by its unique name.
    std::string syncSid(const std::string& uniqueName) const;
    // The URLs of the routes.
    std::string conversationUrl(const std::string& sid) const;
    std::string userConversationUrl(const std::string& sid) const;
    nlohmann::json configuration() const;

    // Reading back: how many GETs each URL had.
    std::size_t getCount(const std::string& url) const;
    std::size_t requestCount(MessagingRouteId route) const;

    // Fault controls. A route's script answers its next requests in order.
    void script(MessagingRouteId route, MessagingScripted scripted);
    // Serves what was held, oldest first; how many.
    std::size_t releaseHeld();
    std::size_t heldCount() const;
    // Down: every request fails as on a broken transport.
    void setTransportUp(bool up);
    // The configuration without that key, or with that value ("/links/typing").
    void dropConfigurationKey(const std::string& pointer);
    void setConfigurationValue(const std::string& pointer, nlohmann::json value);
    // The next mutations are applied and answered as a repeat: 202 {resource_url}.
    void repeatNextMutations(int count = 1);
    // The alternative spellings in the user-conversations map's items.
    void setAlternativeItemKeys(bool on);

    // Pushes: those of the service's changes and the test's own.
    void setPushTarget(PushTarget target);
    void push(const std::string& messageType, const nlohmann::json& payload);
    // Committing push registrations answers this outcome (success at first).
    void setRegistrationOutcome(TesselFailure outcome);
    TesselFailure commitRegistrations(const std::vector<std::string>& messageTypes);
    std::vector<std::vector<std::string>> committedRegistrations() const;

    // Another client's changes: REST state, sync objects and pushes alike.
    class Writer {
    public:
        Writer(MessagingService& service, std::string identity) : service_(service), identity_(std::move(identity)) {}
        void rename(const std::string& sid, const std::string& friendlyName);
        void setAttributes(const std::string& sid, const std::string& attributes);
        void setState(const std::string& sid, const std::string& state);
        void join(const std::string& sid, const std::string& identity);
        void leave(const std::string& sid, const std::string& identity);
        void type(const std::string& sid);
        // A text message by the writer, as the send route makes one; its index.
        int64_t send(const std::string& sid, const std::string& text);
        void removeUser(const std::string& sid);
        // Opening the document then gives 54300.
        void deleteChannelDocument(const std::string& sid);

    private:
        MessagingService& service_;
        std::string identity_;
    };
    Writer secondWriter(std::string identity = "other") { return Writer(*this, std::move(identity)); }

    struct Conversation;

private:
    struct Held {
        TesselRequest request;
        MessagingMatch match;
        nlohmann::json body;  // as the check parsed it
        MessagingScripted scripted;
        std::shared_ptr<TesselDeferred> deferred;
    };

    TesselAnswer answerLocked(const TesselRequest& request, const MessagingMatch& match, const nlohmann::json& body,
                              const MessagingScripted& scripted, std::vector<std::string>& failures);
    TesselReply serveLocked(const TesselRequest& request, const MessagingMatch& match, const nlohmann::json& body,
                            std::vector<std::string>& failures);
    TesselReply commandLocked(const TesselRequest& request, const MessagingMatch& match, const nlohmann::json& body);
    // A new item by the author at the end of the messages list; the reply has its "index" and "sid".
    TesselReply sendMessageLocked(Conversation& conversation, const std::string& author, const nlohmann::json& body);
    // Removes the item whose "sid" is the message's.
    TesselReply deleteMessageLocked(Conversation& conversation, const std::string& messageSid);
    Conversation& conversationLocked(const std::string& sid);
    std::string addConversationLocked(MessagingConversation conversation, MessagingEntry entry);
    void setEntryLocked(Conversation& conversation, MessagingEntry entry);
    void joinLocked(Conversation& conversation, const std::string& identity, const std::string& attributes);
    void leaveLocked(Conversation& conversation, const std::string& identity);
    // Participants added and edited by command; the roster's items are keyed by participant sid.
    TesselReply addParticipantLocked(Conversation& conversation, const nlohmann::json& body);
    TesselReply editParticipantLocked(Conversation& conversation, const std::string& sid, const nlohmann::json& body);
    // The identity of the participant the segment names by identity or sid; "" for a non-chat one.
    optional<std::string> participantLocked(const Conversation& conversation, const std::string& segment) const;
    void removeParticipantLocked(Conversation& conversation, const std::string& sid);
    nlohmann::json rosterItem(const Conversation& conversation, const std::string& identity, const std::string& type,
                              const std::string& attributes);
    void writeDocumentLocked(Conversation& conversation);
    std::string seedLocked(TesselKind kind, const std::string& uniqueName, nlohmann::json data = nullptr,
                           std::vector<std::pair<std::string, nlohmann::json>> entries = {});
    nlohmann::json conversationJson(const Conversation& conversation) const;
    nlohmann::json userConversationJson(const Conversation& conversation) const;
    nlohmann::json userJson(const MessagingUser& user) const;
    // The user-info map's items: "friendlyName", "attributes", "reachability".
    std::vector<std::pair<std::string, nlohmann::json>> userInfoItems(const MessagingUser& user) const;
    nlohmann::json mapItem(const Conversation& conversation) const;
    nlohmann::json documentData(const Conversation& conversation) const;
    // The messages list's item of that sid takes the edit's "body" as its
    // "text" and its "attributes"; the answer is the message.
    TesselReply editMessageLocked(const MessagingMatch& match, const nlohmann::json& body);
    nlohmann::json pageOf(const std::vector<nlohmann::json>& all, const MessagingMatch& match, const char* key,
                          std::size_t size) const;
    void pushLocked(const std::string& type, nlohmann::json payload);
    void report(const std::vector<std::string>& failures);
    template <typename Change>
    void write(Change change);

    const MessagingSettings settings_;
    const std::shared_ptr<TesselService> tessel_;
    TesselService::Writer tesselWriter_;
    mutable std::mutex mutex_;
    TesselOutbox outbox_;
    std::map<std::string, MessagingUser> users_;
    std::map<std::string, std::unique_ptr<Conversation>> conversations_;
    std::map<std::string, std::map<std::string, std::vector<nlohmann::json>>> receipts_;
    std::map<std::string, std::string> mutations_;  // mutation id to resource URL
    std::map<std::string, bool> resources_;         // URLs given out as resources
    std::map<std::string, std::size_t> getCounts_;
    std::map<MessagingRouteId, std::size_t> requestCounts_;
    std::map<MessagingRouteId, std::deque<MessagingScripted>> scripts_;
    std::deque<Held> held_;
    std::vector<std::pair<std::string, optional<nlohmann::json>>> configurationEdits_;
    std::vector<std::pair<std::string, std::string>> pendingPushes_;
    int repeatMutations_ = 0;
    bool alternativeKeys_ = false;
    bool up_ = true;
    int made_ = 0;
    std::string mapSid_;
    std::map<std::string, std::string> seeded_;  // unique name to sid
    PushTarget pushTarget_;
    TesselFailure registrationOutcome_;
    std::vector<std::vector<std::string>> registrations_;
    FailureHandler failureHandler_;
    ConnectionListener connectionListener_;
};

}  // namespace qrx::testing
