/*
 * Keeps the client's view of one conversation: it opens the conversation's document, copies its
 * values into fields, starts the participant and message collections, and sends commands such as
 * join, edit and leave. Calls that depend on progress go through withState to the current state
 * object, which decides what happens. The sid or document name must be set before the document is
 * opened. Later document callbacks update the fields and tell the client, while a failed opening
 * may be retried with a growing delay. Text fields are written under fieldsMutex_, and document
 * callbacks run one at a time under documentMutex_. shutdownWithResult ends it all and answers
 * whoever still waits.
 */
#include "messaging/conversations/ZMChannel.h"

#include <algorithm>
#include <utility>

#include "commands/commandReplies.h"
#include "commands/parseCommandResult.h"
#include "foundation/ZMJson.h"
#include "foundation/constants.h"
#include "foundation/enumNames.h"
#include "foundation/stateNames.h"
#include "foundation/timestamps.h"
#include "messaging/client/PeriodicTimer.h"
#include "messaging/conversations/ConversationCommands.h"
#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/IZMessages.h"
#include "messaging/data/ZMChannelsInternal.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMDataDocument.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMMessageDescriptor.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMTypingIndicatorInternal.h"
#include "transport/plexwire/IClient.h"

namespace qrx {

namespace {

// The synchronisation service's code for a document that does not exist.
constexpr int32_t kDocumentNotFound = 54300;
constexpr int32_t kRemovedCode = 102;
// The code handed to callers when a change counts as done, whatever the command's own record said.
constexpr int32_t kSucceeded = 200;
const std::string kDocumentSuffix = ".channel";
// The wait doubles from the first value up to the last: 1000, 2000, 4000 and so on, so the seventh
// attempt in a row waits 64000 ms and later ones stay there.
constexpr std::chrono::milliseconds kFirstReopenDelay{1000};
constexpr std::chrono::milliseconds kLastReopenDelay{64000};

// Every text other than "public", the empty one included, gives 1, so an unknown type is never
// shown as public.
int32_t typeFromText(const std::string& text) { return text == "public" ? 0 : 1; }

// The comparison is exact, so "Active" or an empty text is logged and becomes 0. The same 0 is
// stored when the document loses its state object.
int32_t stateFromText(const std::string& text) {
    if (text == "active") return 1;
    if (text == "inactive") return 2;
    if (text == "closed") return 3;
    vrtLog(LogLevel::Info) << "unknown channel state: " << text;
    return 0;
}

ZMChannelUpdate constexpr kSynchronizationUpdate = 0;
ZMChannelUpdate constexpr kUniqueNameUpdate = 3;
ZMChannelUpdate constexpr kFriendlyNameUpdate = 4;
ZMChannelUpdate constexpr kAttributesUpdate = 5;
ZMChannelUpdate constexpr kLastMessageUpdate = 6;
ZMChannelUpdate constexpr kStateUpdate = 8;

}  // namespace

// The participant and message addresses are derived from channelUri here, once, by adding a path
// segment. shared_from_this cannot be used yet, so nothing that registers the channel as an
// observer may move into this constructor.
ZMChannel::ZMChannel(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
                     const ZUri& channelUri, const ZUri& userChannelUri,
                     std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator,
                     std::shared_ptr<ZMHTTPRequesterInternal> requester, std::weak_ptr<ZMChannelsInternal> channels,
                     std::shared_ptr<ZMResultsExecutor> results)
    : machine_("channel", std::string()),
      shutdownState_(std::make_shared<ZMChannelStateShutdown>(this)),
      factory_(std::move(factory)),
      client_(std::move(client)),
      channelUri_(channelUri),
      membersUri_(channelUri.withPathSegment("Participants")),
      messagesUri_(channelUri.withPathSegment("Messages")),
      userChannelUri_(userChannelUri),
      requester_(std::move(requester)),
      results_(std::move(results)),
      typingIndicator_(std::move(typingIndicator)),
      reopenDelay_(kFirstReopenDelay),
      attributes_(messaging::kEmptyJsonObject),
      channels_(std::move(channels)) {
    // Each state object gets the bare pointer to this channel, not a shared one, so the machine
    // does not keep its own channel alive. The states must therefore not be used after the channel
    // is gone.
    machine_.addState(StateChannelNotInitialized, std::make_shared<ZMChannelStateNotInitialized>(this));
    machine_.addState(StateChannelInitializing, std::make_shared<ZMChannelStateInitializing>(this));
    machine_.addState(StateChannelDocument, std::make_shared<ZMChannelStateDocument>(this));
    machine_.addState(StateChannelCollectionsInitializing,
                      std::make_shared<ZMChannelStateCollectionsInitializing>(this));
    machine_.addState(StateChannelCollections, std::make_shared<ZMChannelStateCollections>(this));
    // The same object is also kept in shutdownState_, because shutdownWithResult has to store the
    // reason in it before the machine switches over.
    machine_.addState(StateShutdown, shutdownState_);
    // Comes after the registrations, so that the machine starts in a state it already knows.
    machine_.setState(StateChannelNotInitialized);
}

ZMChannel::~ZMChannel() = default;

// The current state decides what is handed out. The lambda fills a local through a reference, so
// withState must have run it before returning; the result stays null if the state gives nothing.
std::shared_ptr<IZMMembers> ZMChannel::getMembers() {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] get members";
    std::shared_ptr<IZMMembers> members;
    withState([&](ZMChannelState& state) { members = state.getMembers(); });
    return members;
}

std::shared_ptr<IZMessages> ZMChannel::getMessages() {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] get messages";
    std::shared_ptr<IZMessages> messages;
    withState([&](ZMChannelState& state) { messages = state.getMessages(); });
    return messages;
}

// Does not depend on the state. With the client gone, the factory creates a separate limits
// object, and the result is null only if there is no factory or one of the two calls returns null.
std::shared_ptr<IZMConversationLimits> ZMChannel::getConversationLimits() {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] get media limits";
    if (auto client = client_.lock()) return client->getConversationLimits();
    return factory_ ? factory_->createConversationLimits() : nullptr;
}

std::string ZMChannel::getFriendlyName() {
    std::string name = getFriendlyNameRef();
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] get friendlyname (" << name << ")";
    return name;
}

std::string ZMChannel::getAttributes() {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] get attributes";
    return copyOf(attributes_);
}

std::string ZMChannel::getSid() { return copyOf(sid_); }

std::string ZMChannel::getCreatedBy() { return copyOf(createdBy_); }

std::string ZMChannel::getUniqueName() {
    std::string name = getUniqueNameRef();
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] get uniquename (" << name << ")";
    return name;
}

// Gives the text exactly as the document holds it; unlike the date of the state, it is not parsed.
std::string ZMChannel::getDateUpdated() { return copyOf(dateUpdated_); }

std::string ZMChannel::getDateCreated() { return copyOf(dateCreated_); }

std::shared_ptr<IZMMessageDescriptor> ZMChannel::getLastMessage() { return copyOf(lastMessage_); }

optional<int64_t> ZMChannel::getStateDateUpdated() { return copyOf(stateDateUpdated_); }

std::string ZMChannel::getDocumentName() { return copyOf(documentName_); }

// Reads the same field as getFriendlyName but leaves out the log line of the public call.
std::string ZMChannel::getFriendlyNameRef() { return copyOf(friendlyName_); }

std::string ZMChannel::getUniqueNameRef() { return copyOf(uniqueName_); }

void ZMChannel::getUnconsumedMessagesCount(CountCallback callback) {
    withState([&](ZMChannelState& state) { state.getUnconsumedMessagesCount(std::move(callback)); });
}

void ZMChannel::getMessagesCount(CountCallback callback) {
    withState([&](ZMChannelState& state) { state.getMessagesCount(std::move(callback)); });
}

void ZMChannel::getMembersCount(CountCallback callback) {
    withState([&](ZMChannelState& state) { state.getMembersCount(std::move(callback)); });
}

// edit takes the unique name, the friendly name and the attributes in that order, all as optional
// strings, so a swapped argument would still compile. The local field is not touched here; it
// follows when the document reports the change.
void ZMChannel::setFriendlyName(const std::string& friendlyName, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] set friendlyname (" << friendlyName << ")";
    withState(
        [&](ZMChannelState& state) { state.edit(std::nullopt, friendlyName, std::nullopt, std::move(callback)); });
}

void ZMChannel::setAttributes(const std::string& attributes, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] set attribute";
    withState([&](ZMChannelState& state) { state.edit(std::nullopt, std::nullopt, attributes, std::move(callback)); });
}

// Stores the value locally and posts 200 without going through the state or sending a command. The
// next parseDocument or a change at "/type" overwrites it.
void ZMChannel::setType(int32_t type, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] set type (" << type << ")";
    type_.store(type);
    results_->postResultCode(callback, kSucceeded);
}

void ZMChannel::setUniqueName(const std::string& uniqueName, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] set uniquename (" << uniqueName << ")";
    withState([&](ZMChannelState& state) { state.edit(uniqueName, std::nullopt, std::nullopt, std::move(callback)); });
}

void ZMChannel::join(ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] join";
    withState([&](ZMChannelState& state) { state.join(std::move(callback)); });
}

void ZMChannel::leave(ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] leave";
    withState([&](ZMChannelState& state) { state.leave(std::move(callback)); });
}

void ZMChannel::destroy(ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: [api] destroy";
    withState([&](ZMChannelState& state) { state.destroy(std::move(callback)); });
}

void ZMChannel::setNotificationLevel(int32_t level, ZMResultCallback callback) {
    withState([&](ZMChannelState& state) { state.setNotificationLevel(level, std::move(callback)); });
}

void ZMChannel::typing() {
    withState([](ZMChannelState& state) { state.typing(); });
}

// The status is stored before the state is asked to initialize, because onObjectBound and
// reopenWanted read it to choose their path. A false notifyAdded leaves an earlier pending
// announcement in place.
void ZMChannel::initialize(int32_t status, bool notifyAdded) {
    vrtLog(LogLevel::Info) << "channel: initialize with status " << conversationStatusToString(status);
    status_.store(status);
    if (notifyAdded) addedNotificationPending_.store(true);
    withState([](ZMChannelState& state) { state.initialize(nullptr); });
}

// Leaves the status as it is and always asks for the added announcement, which executeHandlers
// sends ahead of the handlers.
void ZMChannel::initialize(ChannelHandler handler) {
    vrtLog(LogLevel::Info) << "channel: initialize with handler";
    addedNotificationPending_.store(true);
    withState([&](ZMChannelState& state) { state.initialize(std::move(handler)); });
}

void ZMChannel::setFriendlyNameInternal(const std::string& friendlyName) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    friendlyName_ = friendlyName;
}

void ZMChannel::setUniqueNameInternal(const std::string& uniqueName) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    uniqueName_ = uniqueName;
}

void ZMChannel::setAttributesInternal(const std::string& attributes) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    attributes_ = attributes;
}

// A name that is given always wins. An empty one never erases the current name; it only fills a
// gap from the sid, so sid "CH1" without a name leads to "CH1.channel".
void ZMChannel::setDocumentName(const std::string& name) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    if (!name.empty()) {
        vrtLog(LogLevel::Debug) << "channel: set document name; cur value: " << documentName_
                                << ", new value: " << name;
        documentName_ = name;
        return;
    }
    vrtLog(LogLevel::Debug) << "channel: set document name - empty name passed; cur value: " << documentName_
                            << ", sid: " << sid_;
    if (documentName_.empty() && !sid_.empty()) documentName_ = sid_ + kDocumentSuffix;
}

// Fills in the document name only when there is none, so the order of setSid and setDocumentName
// does not matter: a given name survives a later sid and replaces a generated one.
void ZMChannel::setSid(const std::string& sid) {
    {
        // The inner block releases the lock before the client is notified below. The mutex is not
        // recursive, so a listener that led back to a setter would otherwise deadlock.
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        sid_ = sid;
        if (documentName_.empty() && !sid_.empty()) {
            documentName_ = sid_ + kDocumentSuffix;
            vrtLog(LogLevel::Debug) << "channel: document name is generated by sid: " << documentName_;
        }
    }
    // Only a conversation that knew nothing yet moves on: one already loaded
    // (or failed) keeps its status, which nothing else would restore.
    int32_t none = 0;
    // Test and change are one atomic step, so of two parallel calls only one moves 0 to 1 and
    // notifies. With status 4, for example, nothing changes and nobody is told.
    if (synchronizationStatus_.compare_exchange_strong(none, 1)) notifyChannelUpdated(kSynchronizationUpdate);
}

void ZMChannel::onStateEvent(const ZErrorInfo& error) {
    withState([&](ZMChannelState& state) { state.onStateEvent(error); });
}

void ZMChannel::setStateDateUpdatedInternal(optional<int64_t> seconds) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    stateDateUpdated_ = seconds;
}

// Only records the index; no update is sent to the client.
void ZMChannel::setLastConsumedMessageIndexInternal(int64_t index) {
    vrtLog(LogLevel::Debug) << "channel: set horizon index internally " << index;
    lastConsumedMessageIndex_.store(index);
}

// Silently does nothing once the client is gone. shared_from_this requires that the channel is
// owned by a shared_ptr.
void ZMChannel::notifyChannelUpdated(ZMChannelUpdate update) {
    if (auto client = client_.lock()) client->onChannelUpdated(shared_from_this(), update);
}

// The flag is set on the first call and never cleared here, so the client hears of the deletion at
// most once even if several paths report it. It is set even when the client no longer exists.
void ZMChannel::notifyChannelDeleted() {
    if (deletedNotified_.exchange(true)) return;
    if (auto client = client_.lock()) client->onChannelDeleted(shared_from_this());
}

void ZMChannel::notifyChannelAdded() {
    if (auto client = client_.lock()) client->onChannelAdded(shared_from_this());
}

void ZMChannel::queueHandler(ChannelHandler handler) {
    // Empty handlers are dropped here, which lets callers pass nullptr when they want no answer.
    if (!handler) return;
    vrtLog(LogLevel::Debug) << "channel: adding channel handler to queue";
    std::lock_guard<std::mutex> lock(handlersMutex_);
    handlers_.push_back(std::move(handler));
}

void ZMChannel::queueResultHandler(ZMResultCallback callback) {
    if (!callback) return;
    vrtLog(LogLevel::Debug) << "channel: adding result handler to queue";
    std::lock_guard<std::mutex> lock(resultHandlersMutex_);
    resultHandlers_.push_back(std::move(callback));
}

// Empties both queues by swapping them into fresh lists, so each handler ends up with exactly one
// taker, either executeHandlers or shutdownWithResult, and is not answered twice. The two mutexes
// are held one after the other, never together, so they need no locking order.
std::pair<std::list<ZMChannel::ChannelHandler>, std::list<ZMResultCallback>> ZMChannel::takeHandlers() {
    std::pair<std::list<ChannelHandler>, std::list<ZMResultCallback>> taken;
    {
        std::lock_guard<std::mutex> lock(handlersMutex_);
        taken.first.swap(handlers_);
    }
    std::lock_guard<std::mutex> lock(resultHandlersMutex_);
    taken.second.swap(resultHandlers_);
    return taken;
}

// Answers everyone who was waiting when the queues are taken. A handler queued after that moment
// stays for the next call or for the shutdown.
void ZMChannel::executeHandlers(int32_t code) {
    // Reading and clearing in one step gives one announcement for each request, however often this
    // method runs. It precedes the handlers, so the client is told of the channel before their
    // answers are posted.
    if (addedNotificationPending_.exchange(false)) {
        vrtLog(LogLevel::Debug) << "channel: notifyChannelAdded";
        notifyChannelAdded();
    }
    auto [handlers, resultHandlers] = takeHandlers();
    vrtLog(LogLevel::Debug) << "channel: executing handlers (" << code << "): " << handlers.size() << "/"
                            << resultHandlers.size();
    const std::shared_ptr<IZMChannel> self = shared_from_this();
    for (const auto& handler : handlers) results_->postResultCode(handler, code, self);
    for (const auto& handler : resultHandlers) results_->postResultCode(handler, code);
}

// Setting the value already held is ignored, so neither the client nor the channel list gets
// repeats.
void ZMChannel::setSynchronizationStatus(int32_t value) {
    if (synchronizationStatus_.exchange(value) == value) return;
    notifyChannelUpdated(kSynchronizationUpdate);
    // The client hears of each change, but the channel list does not hear of 1 or of values above
    // 4. Going to 3 reaches both, going to 1 only the client.
    if (value == 1 || value > 4) return;
    std::shared_ptr<ZMChannelsInternal> channels;
    {
        // The lock covers only the copying of the pointer. The call below is made without it,
        // because it may lead back to code such as removeFromChannels, which takes the same mutex.
        std::lock_guard<std::mutex> lock(channelsMutex_);
        channels = channels_.lock();
    }
    if (channels) channels->onChannelSynchronized(getSid());
}

// Returned weakly, so that a document holding its observers does not keep the channel alive.
std::weak_ptr<IZMDataDocumentObserver> ZMChannel::asDocumentObserver() {
    return std::static_pointer_cast<IZMDataDocumentObserver>(shared_from_this());
}

// Without a factory an already open document stays untouched. The name is read at this moment, so
// a name set later takes effect only with the next opening.
void ZMChannel::openChannelDocument() {
    if (!factory_) return;
    // The earlier wrapper would go on telling the same document's changes.
    if (document_) document_->observers()->removeObserver(asDocumentObserver());
    document_ = factory_->createDataDocument(getDocumentName(), results_->executor(), asDocumentObserver());
}

// Takes over the whole document at once, unlike onKeyChanged, which follows single values. No
// updates are sent to the client from here.
void ZMChannel::parseDocument() {
    if (!document_) return;
    const std::shared_ptr<ZMJson> json = document_->getJson();
    std::string type;
    {
        // One lock covers the whole group of text fields, so no other writer can slip in between.
        // The type goes into a local first and is converted after the lock.
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        sid_ = json->getString("sid");
        friendlyName_ = json->getString("friendlyName");
        uniqueName_ = json->getString("uniqueName");
        attributes_ = json->getString("attributes");
        dateCreated_ = json->getString("dateCreated");
        dateUpdated_ = json->getString("dateUpdated");
        type = json->getString("type");
        createdBy_ = json->getString("createdBy");
    }
    type_.store(typeFromText(type));
    // Done after the block above because setStateDateUpdatedInternal takes fieldsMutex_ itself and
    // would deadlock inside it. If the document has no state object, the former state and date
    // remain.
    if (const std::shared_ptr<ZMJson> state = json->getObject("state")) setStateDateUpdatedInternal(readState(*state));
    if (const std::shared_ptr<ZMJson> last = json->getObject("lastMessage")) {
        // Built before the lock is taken, so that readers wait only for the pointer to be
        // exchanged.
        auto descriptor = std::make_shared<ZMMessageDescriptor>(last);
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        lastMessage_ = std::move(descriptor);
    }
}

// Has two results: it stores the state itself and returns only the date, which the caller must
// store. The date is empty when ParseTimestamp yields no value.
optional<int64_t> ZMChannel::readState(const ZMJson& state) {
    state_.store(stateFromText(state.getString("current")));
    return ParseTimestamp(state.getString("dateUpdated"));
}

void ZMChannel::onObjectBound(const std::shared_ptr<ZMDataDocument>& document) {
    vrtLog(LogLevel::Debug) << "channel: object bound " << (document ? document->getSid() : std::string());
    // The document callbacks take this mutex first and enter the state machine afterwards; new
    // code should keep that order to avoid a deadlock. It is recursive, so a further callback on
    // the same thread does not block itself.
    std::lock_guard<std::recursive_mutex> lock(documentMutex_);
    withState([this](ZMChannelState& state) {
        // A joined one is loaded only with its collections.
        if (getStatus() != kStatusJoined) reopenDelay_ = kFirstReopenDelay;
        // Runs after the delay was reset, so a failure during the next steps starts again at 1000
        // ms. For a joined conversation the grown delay is kept, as onCollectionsStateChanged
        // resets it.
        state.onDocumentOpened();
    });
}

// Updates the one field that the path names. Paths are compared exactly, so a replaced object such
// as "/state" and a change inside it such as "/state/current" need separate branches; other paths
// are ignored.
void ZMChannel::onKeyChanged(const std::shared_ptr<ZMDataDocument>& document, const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(documentMutex_);
    // Events can still arrive after the shutdown; they must not change fields or reach the client
    // then.
    if (machine_.currentState() == StateShutdown || !document) return;
    const std::shared_ptr<ZMJson> json = document->getJson();
    const std::string text = json->getStringByPointer(path);
    vrtLog(LogLevel::Debug) << "channel {" << getSid() << "}: key changed " << path << " value " << text;

    // The last message is replaced, never changed in place, so that a reader
    // holding it sees one consistent value.
    auto changeLastMessage = [&](auto change) {
        std::lock_guard<std::mutex> fields(fieldsMutex_);
        // A change to a part has nothing to apply to without a last message, so it is dropped.
        if (!lastMessage_) return;
        auto copy = std::make_shared<ZMMessageDescriptor>(*lastMessage_);
        change(*copy);
        lastMessage_ = std::move(copy);
    };
    // The lock ends with this helper, so the notifications in the branches below run without
    // fieldsMutex_.
    auto setText = [&](std::string& field) {
        std::lock_guard<std::mutex> fields(fieldsMutex_);
        field = text;
    };

    if (path == "/friendlyName") {
        setText(friendlyName_);
        notifyChannelUpdated(kFriendlyNameUpdate);
    } else if (path == "/uniqueName") {
        setText(uniqueName_);
        notifyChannelUpdated(kUniqueNameUpdate);
    } else if (path == "/attributes") {
        setText(attributes_);
        notifyChannelUpdated(kAttributesUpdate);
    } else if (path == "/dateUpdated") {
        setText(dateUpdated_);
    } else if (path == "/type") {
        type_.store(typeFromText(text));
    } else if (path == "/state") {
        // Zero is the value used when the state object has vanished, and the state becomes 0 along
        // with it. If the object exists, the parsed date replaces this and may be empty.
        optional<int64_t> date(0);
        if (const std::shared_ptr<ZMJson> state = json->getObjectByPointer(path)) {
            date = readState(*state);
        } else {
            state_.store(0);
        }
        // Both values are stored before the notification, so a listener reading them sees the new
        // pair.
        setStateDateUpdatedInternal(date);
        notifyChannelUpdated(kStateUpdate);
    } else if (path == "/state/current") {
        state_.store(stateFromText(text));
        notifyChannelUpdated(kStateUpdate);
    } else if (path == "/state/dateUpdated") {
        // Stored without a notification; the client hears of a state only when its current value
        // or the entire object changes.
        setStateDateUpdatedInternal(ParseTimestamp(text));
    } else if (path == "/lastMessage") {
        const std::shared_ptr<ZMJson> last = json->getObjectByPointer(path);
        // A removed last message becomes a null pointer, which getLastMessage then returns.
        auto descriptor = last ? std::make_shared<ZMMessageDescriptor>(last) : nullptr;
        {
            std::lock_guard<std::mutex> fields(fieldsMutex_);
            lastMessage_ = std::move(descriptor);
        }
        notifyChannelUpdated(kLastMessageUpdate);
    } else if (path == "/lastMessage/sid") {
        // Changes to the sid, author and timestamp of the last message stay silent; the one to the
        // index carries the notification.
        changeLastMessage([&](ZMMessageDescriptor& last) { last.setSid(text); });
    } else if (path == "/lastMessage/author") {
        changeLastMessage([&](ZMMessageDescriptor& last) { last.setAuthor(text); });
    } else if (path == "/lastMessage/timestamp") {
        changeLastMessage([&](ZMMessageDescriptor& last) { last.setTimestamp(text); });
    } else if (path == "/lastMessage/index") {
        // Read as a number from the document rather than from text, and converted because the
        // descriptor is given a signed index.
        const auto index = static_cast<int64_t>(json->getUInt64ByPointer(path));
        changeLastMessage([&](ZMMessageDescriptor& last) { last.setIndex(index); });
        notifyChannelUpdated(kLastMessageUpdate);
    }
}

void ZMChannel::removeFromChannels() {
    std::shared_ptr<ZMChannelsInternal> channels;
    {
        // Only the pointer is copied under the lock; the removal runs outside it, so that it may
        // call back into this channel.
        std::lock_guard<std::mutex> lock(channelsMutex_);
        channels = channels_.lock();
    }
    if (channels) channels->removeChannelFromCache(getSid());
}

// Shared by a removal the document reports and by a document that cannot be found. The order
// matters: leave the cache, tell the state, then tell the client.
void ZMChannel::removedFromService(optional<ZErrorInfo> cause) {
    // Must come first. If the event below leads to shutdownWithResult, channels_ is reset there
    // and the channel could no longer be taken out of the cache.
    removeFromChannels();
    ZErrorInfo removal(0, kRemovedCode, messaging::kConversationLeftMessage);
    // The original error is kept as the cause below the general one. A document not found thus
    // arrives as code 102 with 54300 underneath, while a plain removal has no cause.
    if (cause) removal.cause = std::make_shared<const ZErrorInfo>(*cause);
    onStateEvent(removal);
    notifyChannelDeleted();
}

void ZMChannel::onRemoved(const std::shared_ptr<ZMDataDocument>& /*document*/) {
    std::lock_guard<std::recursive_mutex> lock(documentMutex_);
    // After a shutdown the removal has nothing left to end, and reporting it again would repeat
    // the work on the cache.
    if (machine_.currentState() == StateShutdown) return;
    removedFromService(std::nullopt);
}

// Splits errors into two kinds: a missing document ends the conversation for good, while others
// fail the current initialization and may lead to another attempt.
void ZMChannel::onError(const std::shared_ptr<ZMDataDocument>& /*document*/, const ZErrorInfo& error) {
    std::lock_guard<std::recursive_mutex> lock(documentMutex_);
    const std::string sid = getSid();
    vrtLog(LogLevel::Error) << "channel {" << sid << "}: error " << error.code << " " << error.message;
    if (error.code == kDocumentNotFound) {
        vrtLog(LogLevel::Warning) << "channel: Probably channel state is inconsistent in the cloud: "
                                  << "channel sync document not found { channelSid: " << sid << " }";
        removedFromService(error);
        return;
    }
    withState([&](ZMChannelState& state) {
        // Remembered before onInitializationFailed, because that call may change the state.
        // Afterwards it could no longer be told whether the error hit the opening or a document
        // already in use.
        const bool opening = machine_.currentState() == StateChannelInitializing;
        state.onInitializationFailed();
        // Only a failed opening is retried, and not one that refusedBeforeOpening recognises.
        // scheduleReopen then looks at the state reached after the failure.
        if (opening && !ZMDataDocument::refusedBeforeOpening(error)) scheduleReopen();
    });
}

// Asked twice, when the timer is set and when it fires, because the status or state can change
// during the wait.
bool ZMChannel::reopenWanted() {
    switch (machine_.currentState()) {
        // One not in the user's list opens again on the next initialize only.
        case StateChannelNotInitialized: return getStatus() != kStatusNotParticipating;
        // Its collections skipped: a joined one would stay without messages and participants.
        case StateChannelDocument: return getStatus() == kStatusJoined;
        default: return false;
    }
}

void ZMChannel::scheduleReopen() {
    if (!reopenWanted()) return;
    // Created on the first need and reused later, so conversations that open without trouble never
    // have a timer.
    if (!reopenTimer_) reopenTimer_ = std::make_shared<PeriodicTimer>(results_->executor());
    vrtLog(LogLevel::Info) << CommandTag{getLogContext()} << "channel: opening the document again in "
                           << reopenDelay_.count() << " ms";
    // The timer holds the channel weakly: a pending attempt does not prolong its life, and a tick
    // after its end does nothing.
    reopenTimer_->start(
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->reopenDocument();
        },
        reopenDelay_);
    // Doubled after the start, so the wait just begun uses the old value. From 32000 the next is
    // 64000, and from 64000 it stays, since min cuts off 128000.
    reopenDelay_ = std::min(reopenDelay_ * 2, kLastReopenDelay);
}

void ZMChannel::reopenDocument() {
    withState([this](ZMChannelState& state) {
        // The timer is periodic, so it is stopped to make it fire once for each schedule. Stopping
        // comes before initialize, so that a new schedule made during that call is not cancelled.
        if (reopenTimer_) reopenTimer_->stop();
        if (reopenWanted()) state.initialize(nullptr);
    });
}

// Can run repeatedly: a collection is created and connected only once, but initialize is called on
// it each time. This lets a later attempt start the collections again without a second listener.
void ZMChannel::initializeChannelCollections() {
    if (!document_ || !factory_) return;
    const std::shared_ptr<ZMJson> json = document_->getJson();
    const std::string sid = getSid();
    const std::weak_ptr<ZMChannelInternal> self = std::static_pointer_cast<ZMChannelInternal>(shared_from_this());
    // Checked on the executor, never inside the collection's own transition.
    auto postCheck = [weak = weak_from_this(), results = results_](int32_t, int32_t) {
        // Skips the check when the executor no longer exists. The two state numbers of the signal
        // are ignored, as the check reads both collections afresh and so does not depend on the
        // order of signals.
        auto executor = results->executor().lock();
        if (!executor) return;
        executor->post([weak] {
            if (auto channel = weak.lock()) channel->onCollectionsStateChanged();
        });
    };
    // Guards the connection as well as the creation; connecting again on each attempt would post
    // several checks for one change.
    if (!members_) {
        const std::string name = json->getString("roster");
        vrtLog(LogLevel::Info) << "channel {" << sid << "}: initializing " << name;
        members_ = factory_->createMembers(client_, self, membersUri_, results_, getLogContext());
        if (members_) {
            // Name and listener are set before initialize below, so the collection knows what to
            // open and no state change goes unnoticed.
            members_->setMapName(name);
            members_->stateChanged().connect(postCheck);
        }
    }
    // Tested again because the factory may have returned null.
    if (members_) members_->initialize();
    if (!messages_) {
        const std::string name = json->getString("messages");
        vrtLog(LogLevel::Info) << "channel {" << sid << "}: initializing " << name;
        // Made only together with a new messages collection, which takes it over through the move
        // below.
        auto horizon = factory_->createConsumptionHorizon(client_, userChannelUri_, sid, results_, requester_);
        messages_ = factory_->createMessages(client_, self, messagesUri_, userChannelUri_, requester_,
                                             std::move(horizon), results_, getLogContext());
        if (messages_) {
            messages_->setListName(name);
            messages_->stateChanged().connect(postCheck);
        }
    }
    if (messages_) messages_->initialize();
}

// Joins the progress of the two collections into one outcome for the current state. While either
// is still at work and they are not both ready, it does nothing and waits for the next signal.
void ZMChannel::onCollectionsStateChanged() {
    std::lock_guard<std::recursive_mutex> lock(documentMutex_);
    auto current = machine_.lockCurrentState();
    // The check was posted earlier, so by now there may be no state to tell or a collection may be
    // missing.
    if (!current || !members_ || !messages_) return;
    const int32_t members = members_->getCollectionState();
    const int32_t messages = messages_->getCollectionState();
    if (members == StateMembersInitialized && messages == StateMessagesInitialized) {
        vrtLog(LogLevel::Debug) << "channel {" << getSid() << "}: collections initialized";
        // For a joined conversation, full success is reached only here, so the delay goes back to
        // 1000 ms at this point and not when the document opens.
        reopenDelay_ = kFirstReopenDelay;
        current->onCollectionsInitialized();
    } else if (members != StateInitializing && messages != StateInitializing &&
               (members == StateMembersSkip || messages == StateMessagesSkip)) {
        vrtLog(LogLevel::Debug) << "channel {" << getSid() << "}: members and messages skipped";
        // Reached once neither collection is initializing and at least one was skipped. If the
        // participants are skipped while the messages are still initializing, the failure waits
        // until the messages have finished too.
        current->onInitializationFailed();
    }
}

// Ends the channel in steps: the state changes first so that new calls meet the shutdown state,
// then the waiting callers are answered, and the document and collections are closed last.
void ZMChannel::shutdownWithResult(const ZErrorInfo& error) {
    // Stored before the transition, so the shutdown state has its reason from the first call that
    // reaches it.
    shutdownState_->storeResult(error);
    machine_.setState(StateShutdown);
    typingIndicator_.reset();
    // A tick already under way does no harm, because reopenWanted returns false in the shutdown
    // state.
    if (reopenTimer_) reopenTimer_->stop();
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        channels_.reset();
    }
    // Everyone still waiting for the initialisation hears the reason now:
    // nothing would answer them later.
    auto [handlers, resultHandlers] = takeHandlers();
    for (const auto& handler : handlers) results_->postErrorResult(handler, error, std::shared_ptr<IZMChannel>());
    for (const auto& handler : resultHandlers) results_->postErrorResult(handler, error);
    if (document_) {
        // The observer is removed before closing, so that events caused by the close are not sent
        // to this channel.
        document_->observers()->removeObserver(asDocumentObserver());
        document_->close();
    }
    // Either collection can be missing when the shutdown comes before
    // initializeChannelCollections, so both are tested.
    if (members_) members_->shutdown(error);
    if (messages_) messages_->shutdown(error);
}

// Asks the requester for a number of the conversation itself, whereas requestUserCount asks for
// one belonging to the user's view of it. The callback is handed on to the requester.
void ZMChannel::requestPublicCount(const std::string& attribute, CountCallback callback) {
    if (requester_) requester_->requestPublicChannelIntAttribute(attribute, getSid(), std::move(callback));
}

void ZMChannel::requestUserCount(const std::string& attribute, CountCallback callback) {
    if (requester_) requester_->requestUserChannelIntAttribute(attribute, getSid(), std::move(callback));
}

// Commands. Each runs under the state machine's lock and only starts the
// command; its answer comes back on the executor.

namespace {

// A record that the success rule of the commands lets pass.
bool succeeded(const ZErrorInfo& record) { return record.isSuccessful(); }

}  // namespace

// Common path of all the commands: execute, move the reply to the client's executor, then call the
// given member function with the record and the caller's callback. The channel is captured weakly,
// so a running command does not keep it alive; results is captured separately to answer the caller
// without it.
template <typename Command, typename Handler>
static void runCommand(const std::shared_ptr<ZMChannel>& channel, const std::shared_ptr<ZMClientInternal>& client,
                       const std::shared_ptr<ZMResultsExecutor>& results, const Command& command,
                       ZMResultCallback callback, Handler handler) {
    std::weak_ptr<IZNHttpTransport> transport = client->getTransport();
    // Handed to the executor: the reply's handler takes the state machine's
    // lock, which must never wait inside a future's completion.
    (void)command.execute(std::move(transport))
        .handoff(client->getExecutor(), [weak = std::weak_ptr<ZMChannel>(channel), results,
                                         callback = std::move(callback), handler](const auto& outcome) {
            if (!outcome) return;
            if (auto self = weak.lock()) return ((*self).*handler)(outcome.value(), callback);
            // The conversation was left or dropped meanwhile: its caller still hears the outcome.
            results->postErrorResult(callback, outcome.value());
        });
}

// Addresses the participants of the conversation and names the user's own identity. The reply goes
// to onJoinResult, which continues in the state machine instead of answering at once.
void ZMChannel::sendJoinChannelCommand(optional<std::string> attributes, optional<std::string> roleSid,
                                       ZMResultCallback callback) {
    auto client = client_.lock();
    if (!client) return;
    JoinConversationCommand<ParticipantInfo> command(client->getExecutor(), membersUri_, client->getCommandTimeout(),
                                                     client->getMyIdentity(), std::move(attributes),
                                                     std::move(roleSid));
    runCommand(shared_from_this(), client, results_, command, std::move(callback), &ZMChannel::onJoinResult);
}

// Uses the participants address with the user's own identity, so it concerns this user's
// participation and not the conversation as a whole.
void ZMChannel::sendLeaveChannelCommand(ZMResultCallback callback) {
    auto client = client_.lock();
    if (!client) return;
    LeaveConversationCommand command(client->getExecutor(), membersUri_, client->getCommandTimeout(),
                                     client->getMyIdentity());
    runCommand(shared_from_this(), client, results_, command, std::move(callback), &ZMChannel::onLeaveResult);
}

// The three optional strings follow the order of edit: unique name, friendly name, attributes. The
// compiler would not notice a swap.
void ZMChannel::sendEditChannelCommand(optional<std::string> uniqueName, optional<std::string> friendlyName,
                                       optional<std::string> attributes, ZMResultCallback callback) {
    auto client = client_.lock();
    if (!client) return;
    EditConversationCommand<ConversationInfo> command(client->getExecutor(), channelUri_, client->getCommandTimeout(),
                                                      std::move(uniqueName), std::move(friendlyName),
                                                      std::move(attributes));
    runCommand(shared_from_this(), client, results_, command, std::move(callback), &ZMChannel::onEditResult);
}

// Sent to the address of the conversation itself. It shares onLeaveResult with leaving, so a
// success sets the same status.
void ZMChannel::sendDestroyChannelCommand(ZMResultCallback callback) {
    auto client = client_.lock();
    if (!client) return;
    DestroyConversationCommand command(client->getExecutor(), channelUri_, client->getCommandTimeout());
    runCommand(shared_from_this(), client, results_, command, std::move(callback), &ZMChannel::onLeaveResult);
}

// Goes to the user's own address of the conversation, not to channelUri_, and shares the reply
// handling of an edit.
void ZMChannel::sendChangeNotificationLevelCommand(int32_t level, ZMResultCallback callback) {
    auto client = client_.lock();
    if (!client) return;
    EditNotificationLevelCommand<UserConversationInfo> command(client->getExecutor(), userChannelUri_,
                                                               client->getCommandTimeout(), level);
    runCommand(shared_from_this(), client, results_, command, std::move(callback), &ZMChannel::onEditResult);
}

// A failure leaves the status unchanged and answers the caller directly. On success the callback
// is passed to the state, which then has to answer it.
void ZMChannel::onJoinResult(const ZErrorInfo& record, const ZMResultCallback& callback) {
    if (!succeeded(record)) {
        results_->postErrorResult(callback, record);
        return;
    }
    // Stored before the state is told, so code run by onJoined already sees the new status.
    status_.store(1);
    withState([&](ZMChannelState& state) { state.onJoined(callback); });
}

// The caller receives the record itself in both cases; success only changes the status in
// addition. The channel is not removed from the cache here, which is the task of
// removedFromService.
void ZMChannel::onLeaveResult(const ZErrorInfo& record, const ZMResultCallback& callback) {
    if (succeeded(record)) status_.store(2);
    results_->postErrorResult(callback, record);
}

// Does not copy the edited values into the fields: they come through the document's change events,
// so a caller may get its answer before the getters show the new value.
void ZMChannel::onEditResult(const ZErrorInfo& record, const ZMResultCallback& callback) {
    // A failed record that isAppliedRepeat accepts counts as done, and the caller then gets 200
    // instead of that record.
    if (!succeeded(record) && !isAppliedRepeat(record)) {
        results_->postErrorResult(callback, record);
        return;
    }
    results_->postResultCode(callback, kSucceeded);
}

}  // namespace qrx
