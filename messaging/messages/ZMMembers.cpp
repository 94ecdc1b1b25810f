/*
 * Keeps one conversation's participants in step with a synced map and runs the commands that add
 * and remove them. A public operation takes apiMutex_ and goes to the current state, which decides
 * what follows. Once subscribe has a map, its binding starts a query, whose pages and end also go
 * to the state, while item events work on the index directly after a shutdown check. setMapName
 * has to come before the first initialize, because the map is created with that name. Lookups use
 * the index lock alone.
 */
#include "messaging/messages/ZMMembers.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "commands/AddParticipantCommand.h"
#include "commands/RemoveParticipantCommand.h"
#include "commands/commandReplies.h"
#include "foundation/ZMJson.h"
#include "foundation/stateNames.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/IZMemberOptions.h"
#include "messaging/data/ZMChannelInternal.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMUsersInternal.h"
#include "messaging/messages/ZMMember.h"
#include "transport/plexwire/IClient.h"

namespace qrx {
namespace {

// Top-level keys of a participant's map item, read when a whole item is parsed.
constexpr char kIdentityKey[] = "identity";
constexpr char kLastConsumedMessageIndexKey[] = "lastConsumedMessageIndex";
constexpr char kLastConsumptionTimestampKey[] = "lastConsumptionTimestamp";
constexpr char kDateUpdatedKey[] = "dateUpdated";
constexpr char kDateCreatedKey[] = "dateCreated";
constexpr char kTypeKey[] = "type";
constexpr char kAttributesKey[] = "attributes";

// The same fields as JSON pointers, the form in which onItemKeyChanged compares a changed path:
// "/attributes" names the key "attributes". Identity and type have no path here and are taken from
// the whole item.
constexpr char kLastConsumedMessageIndexPath[] = "/lastConsumedMessageIndex";
constexpr char kLastConsumptionTimestampPath[] = "/lastConsumptionTimestamp";
constexpr char kDateUpdatedPath[] = "/dateUpdated";
constexpr char kDateCreatedPath[] = "/dateCreated";
constexpr char kAttributesPath[] = "/attributes";

// Equals the value a new ZMMember starts with, so falling back to it leaves the participant as if
// no index had been reported.
constexpr int64_t kNoIndex = -1;
constexpr int32_t kSucceeded = 200;

}  // namespace

// Registers the states and enters StateNotInitialized. The map is not created here, because
// weak_from_this() yields an empty pointer until a shared pointer owns the object, and the map
// would then get no observer. The states receive a plain pointer, since the machine that holds
// them is part of this object and a shared one would form a cycle.
ZMMembers::ZMMembers(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
                     std::weak_ptr<ZMChannelInternal> channel, ZUri participantsUrl,
                     std::shared_ptr<ZMResultsExecutor> results, const std::string& instanceId)
    : machine_("members", instanceId),
      shutdownState_(std::make_shared<ZMMembersStateShutdown>(this)),
      factory_(std::move(factory)),
      client_(std::move(client)),
      channel_(std::move(channel)),
      participantsUrl_(std::move(participantsUrl)),
      results_(std::move(results)) {
    machine_.addState(StateNotInitialized, std::make_shared<ZMMembersStateNotInitialized>(this));
    machine_.addState(StateInitializing, std::make_shared<ZMMembersStateInitializing>(this));
    machine_.addState(StateMembersInitialized, std::make_shared<ZMMembersStateInitialized>(this));
    machine_.addState(StateMembersSkip, std::make_shared<ZMMembersStateSkip>(this));
    machine_.addState(StateShutdown, shutdownState_);
    machine_.setState(StateNotInitialized);
}

ZMMembers::~ZMMembers() = default;

ZMMembers::MemberIndexEntry ZMMembers::makeIndexEntry(const std::shared_ptr<ZMMemberInternal>& participant) {
    return {participant->getSid(), participant->getIdentity(), participant};
}

// The answer lasts only while the caller holds a lock that shutdown needs: the item handlers hold
// apiMutex_, and the subscription handler holds the machine's lock.
bool ZMMembers::isShutDown() const { return machine_.currentState() == StateShutdown; }

// Public operations.

std::list<std::shared_ptr<IZMember>> ZMMembers::getMembersList() const {
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: [api] get members list";
    // A snapshot: later inserts and removals do not touch it, though the participants in it are
    // shared and go on changing. The order is that of the hashed sid view, so callers cannot rely
    // on it. Participants still waiting for their sid are included.
    std::list<std::shared_ptr<IZMember>> members;
    std::lock_guard<std::mutex> lock(indexMutex_);
    for (const MemberIndexEntry& entry : index_) members.push_back(entry.participant);
    return members;
}

std::shared_ptr<IZMember> ZMMembers::getMember(const std::string& identity) const {
    vrtLog(LogLevel::Info) << CommandTag{machine_.id()} << "members: [api] get member " << identity;
    // The empty identity names no one in particular; a lookup by it could return an arbitrary
    // non-chat participant.
    if (identity.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(indexMutex_);
    const auto& view = index_.get<ByIdentity>();
    const auto found = view.find(identity);
    return found == view.end() ? nullptr : found->participant;
}

std::shared_ptr<IZMember> ZMMembers::getMemberBySid(const std::string& sid) const {
    vrtLog(LogLevel::Info) << CommandTag{machine_.id()} << "members: [api] get member by sid " << sid;
    return findMemberBySid(sid);
}

std::shared_ptr<IZMChannel> ZMMembers::getChannel() const { return channel_.lock(); }

void ZMMembers::add(const IZMemberOptions& options, MemberCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{machine_.id()} << "members: [api] add";
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // Capturing by reference works because withState runs the lambda before it returns.
    withState([&](ZMMembersState& state) { state.add(options, std::move(callback)); });
}

void ZMMembers::remove(std::shared_ptr<IZMember> member, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{machine_.id()} << "members: [api] remove";
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMMembersState& state) { state.remove(std::move(member), std::move(callback)); });
}

void ZMMembers::setMapName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // Used when subscribe creates the map. While a map is held, subscribe reuses it and ignores
    // the name, so a later name has no effect on it.
    mapName_ = name;
}

void ZMMembers::initialize() {
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    // With the client gone or closing this does nothing: the collection stays in its present state
    // and no map is created.
    if (!client || client->isShuttingDown()) return;
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: got initialize";
    // apiMutex_ before the state lock, as every other operation takes them.
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMMembersState& state) { state.initialize(mapName_); });
}

void ZMMembers::deinitialize() {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([](ZMMembersState& state) { state.deinitialize(); });
}

void ZMMembers::shutdown(const ZErrorInfo& error) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMMembersState& state) { state.shutdown(error); });
}

// What the states do.

void ZMMembers::subscribe(const std::string& mapName) {
    // A map kept from an earlier subscribe is resubscribed instead of created again, since it
    // already has this object as its observer.
    if (map_) {
        vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: subscribing to data updates";
        map_->resubscribe();
        std::lock_guard<std::recursive_mutex> lock(apiMutex_);
        // An unbound map is not queried here, as onObjectBound sends the query when binding comes.
        // Both places use boundFlag_ under apiMutex_, so whichever runs first, at least one query
        // goes out.
        if (boundFlag_.load()) map_->queryAll(map_->nextRequestId());
        return;
    }
    // The observer is passed as a weak pointer, so the map need not keep the collection alive. The
    // participants arrive later through the event handlers, not from this call.
    map_ = factory_->createDataMap(mapName, results_->executor(), weak_from_this());
}

// Keeps map_, so that a later subscribe can take the resubscribe path; doShutdown is what releases
// it.
void ZMMembers::unsubscribe() {
    if (!map_) return;
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: unsubscribing from data updates";
    map_->unsubscribe();
}

void ZMMembers::doShutdown(const ZErrorInfo& error) {
    // The error goes in before the state change, so that a call handled by the shutdown state
    // finds the reason already stored. The state changes before the map is released, so an event
    // still on its way finds isShutDown() true.
    shutdownState_->storeResult(error);
    machine_.setState(StateShutdown);
    if (!map_) return;
    // Done before reset(), because dropping this pointer does not end the map if something else
    // still owns it, and it could then go on sending events here.
    map_->removeObserver(weak_from_this());
    map_.reset();
}

// Starts the command and returns; the reply reaches onAddParticipantResult. The options are copied
// into participant first, as the reference is good only for the length of the call, and the
// identity is copied again for the reply. The lambda holds a weak pointer, so a pending request
// does not prolong the collection's life.
void ZMMembers::sendAddParticipantCommand(const IZMemberOptions& options, MemberCallback callback) {
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    ParticipantToAdd participant;
    participant.type = options.getType();
    participant.identity = options.getIdentity();
    participant.address = options.getAddress();
    participant.proxyAddress = options.getProxyAddress();
    participant.attributes = options.getAttributes();
    const AddParticipantCommand<ParticipantInfo> command(client->getExecutor(), participantsUrl_,
                                                         client->getCommandTimeout(), std::nullopt, participant);
    (void)command.execute(client->getTransport())
        .then([weakSelf = weak_from_this(), identity = participant.identity, callback = std::move(callback)](
                  const AddParticipantCommand<ParticipantInfo>::Result& result) {
            if (const std::shared_ptr<ZMMembers> self = weakSelf.lock()) {
                self->onAddParticipantResult(result, identity, callback);
            }
        });
}

void ZMMembers::onAddParticipantResult(const ZErrorInfo& result, const std::string& identity,
                                       const MemberCallback& callback) {
    // A failure gives the callback a null member. On success the client is not notified here:
    // onMemberAdded follows from onItemAdded when the item arrives, which may be before or after
    // this reply.
    if (!result.isSuccessful()) {
        results_->postErrorResult(callback, result, nullptr);
        return;
    }
    // The reply is not read: a chat participant is the one held for its
    // identity, or a new one that its map item completes later.
    std::shared_ptr<ZMMemberInternal> member = identity.empty() ? nullptr : getOrCreateMember(identity, std::string());
    // Without an identity there is nothing to look up, and getOrCreateMember would throw on two
    // empty arguments, so the callback gets success with a null member.
    results_->postResultCode(callback, kSucceeded, std::move(member));
}

// Asks the server to drop the participant and leaves the index alone. The entry goes when the map
// reports the removal to onItemRemoved, so until then the lookups still find the participant, even
// after the callback has run.
void ZMMembers::sendRemoveCommand(std::shared_ptr<IZMember> member, ZMResultCallback callback) {
    if (!channel_.lock()) return;
    // A null member yields two empty strings and so ends in the empty-sid branch below. A
    // participant added here whose item has not arrived ends there too, as the command needs a sid
    // to name its target.
    const std::string identity = member ? member->getIdentity() : std::string();
    const std::string sid = member ? member->getSid() : std::string();
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: removing " << identity;
    if (sid.empty()) {
        vrtLog(LogLevel::Warning) << CommandTag{machine_.id()} << "members: member has empty sid, cant remove "
                                  << identity;
        results_->postResultCode(callback, kNoSidCode);
        return;
    }
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    const RemoveParticipantCommand command(client->getExecutor(), participantsUrl_, client->getCommandTimeout(), sid);
    (void)command.execute(client->getTransport())
        .then([weakSelf = weak_from_this(), callback = std::move(callback)](const ZOperationResult<void>& result) {
            if (const std::shared_ptr<ZMMembers> self = weakSelf.lock()) self->results_->postErrorResult(callback, result);
        });
}

// The index.

std::shared_ptr<ZMMemberInternal> ZMMembers::getOrCreateMember(const std::string& identity, const std::string& sid) {
    // Held from the lookups to the insert. Otherwise an add reply and a map event for the same
    // identity could both miss and create two objects for one participant.
    std::lock_guard<std::mutex> lock(indexMutex_);
    // The sid is tried first because it names one map item, while an identity may be empty. An
    // empty sid skips this step: it would match some unrelated participant that is still waiting
    // for its own.
    if (!sid.empty()) {
        const auto& bySid = index_.get<BySid>();
        const auto found = bySid.find(sid);
        if (found != bySid.end()) return found->participant;
    }
    if (identity.empty()) {
        // A sid without an identity is the normal non-chat case and goes on to creation. With
        // neither, no later event could be matched to the entry.
        if (sid.empty()) {
            throw std::runtime_error(
                "ZMMembers::getOrCreateMember: identity and sid both empty. It should never happen!!!");
        }
    } else {
        // Example: an add reply for "ann" inserts {"", "ann"}, then item "MB1" arrives with that
        // identity. The sid lookup misses, the identity lookup hits, and the entry becomes {"MB1",
        // "ann"} around the same object. In the other order the reply brings an empty sid, finds
        // {"MB1", "ann"} and leaves it unchanged.
        auto& byIdentity = index_.get<ByIdentity>();
        const auto found = byIdentity.find(identity);
        if (found != byIdentity.end()) {
            std::shared_ptr<ZMMemberInternal> participant = found->participant;
            // A participant added here gets its sid; one held under an older
            // sid moves to the new one, whose changes and removal must find it.
            if (!sid.empty() && found->sid != sid) {
                participant->storeSid(sid);
                // Elements of a multi_index container are const; replace swaps in the new entry
                // and rehashes it in both views. A sid changed in place would stay in its old
                // bucket and be missed by lookups. Both views accept duplicates, so no clash can
                // refuse the new entry.
                byIdentity.replace(found, MemberIndexEntry{sid, identity, participant});
            }
            return participant;
        }
    }
    std::shared_ptr<ZMMemberInternal> participant = factory_->createMember(client_, results_, participantsUrl_, identity);
    if (!participant) return nullptr;
    // Has to precede makeIndexEntry, which reads the sid back; otherwise the entry would be filed
    // under an empty sid. The links to channel and users are also set before the insert, so a
    // participant found through the index already has them.
    participant->storeSid(sid);
    participant->storeChannel(channel_);
    if (const std::shared_ptr<ZMClientInternal> client = client_.lock()) participant->storeUsers(client->getUsersInternal());
    index_.insert(makeIndexEntry(participant));
    return participant;
}

std::shared_ptr<ZMMemberInternal> ZMMembers::findMemberBySid(const std::string& sid) const {
    if (sid.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(indexMutex_);
    const auto& bySid = index_.get<BySid>();
    const auto found = bySid.find(sid);
    return found == bySid.end() ? nullptr : found->participant;
}

// Takes one entry out and hands back its participant, whose fields are still there for
// onMemberDeleted. Null means that nothing was removed.
std::shared_ptr<ZMMemberInternal> ZMMembers::removeMemberBySid(const std::string& sid) {
    if (sid.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(indexMutex_);
    auto& bySid = index_.get<BySid>();
    const auto found = bySid.find(sid);
    if (found == bySid.end()) return nullptr;
    // Copied before the erase, which destroys the entry and its shared pointer and might otherwise
    // destroy the participant too.
    std::shared_ptr<ZMMemberInternal> participant = found->participant;
    bySid.erase(found);
    return participant;
}

// The map key is the participant's sid. The fields read below are overwritten whether the
// participant is new or already held, so parsing one item twice, from a query page and from
// onItemAdded, ends in the same values.
std::shared_ptr<ZMMemberInternal> ZMMembers::parseMemberItem(const std::string& key, const ZMJson& item) {
    std::shared_ptr<ZMMemberInternal> participant = getOrCreateMember(item.getString(kIdentityKey), key);
    if (!participant) return nullptr;
    participant->storeLastConsumedMessageIndex(item.getIndex(kLastConsumedMessageIndexKey, kNoIndex));
    participant->storeLastConsumptionTimestamp(item.getString(kLastConsumptionTimestampKey));
    participant->storeDateUpdated(item.getString(kDateUpdatedKey));
    participant->storeDateCreated(item.getString(kDateCreatedKey));
    participant->storeType(item.getString(kTypeKey));
    participant->storeAttributes(item.getString(kAttributesKey));
    return participant;
}

void ZMMembers::parseMembersPage(const Keys& keys) {
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: initializing, count: " << keys.size();
    // Fills the index without calling the client, unlike onItemAdded, which reports the
    // participant it parses. A key whose item cannot be read is skipped and the others still go
    // in.
    for (const std::string& key : keys) {
        if (const std::shared_ptr<ZMJson> item = readItem(map_, key)) parseMemberItem(key, *item);
    }
}

std::shared_ptr<ZMJson> ZMMembers::readItem(const MapPtr& map, const std::string& key) const {
    // A missing map and a failed read both become null, so callers have one case to handle and a
    // standard exception from the read does not leave the map's event handler.
    if (!map) return nullptr;
    // The keys come from the map's own events and queries; an item gone since
    // then is not waited for on this executor thread, and its removal follows.
    try {
        return map->getHeldItem(key);
    } catch (const std::exception& error) {
        vrtLog(LogLevel::Warning) << CommandTag{machine_.id()} << "members: reading " << key
                                  << " failed: " << error.what();
        return nullptr;
    }
}

void ZMMembers::updateLastConsumedMessageIndex(const std::string& sid, int64_t index) {
    // The event may name a sid that is not in the index, for example one already removed; it is
    // then dropped.
    const std::shared_ptr<ZMMemberInternal> participant = findMemberBySid(sid);
    if (!participant) return;
    // Stored before the notification, so a listener that reads the participant gets the new index.
    participant->storeLastConsumedMessageIndex(index);
    notifyMemberUpdated(participant, member_updates::LastConsumedMessageIndex);
}

void ZMMembers::updateLastConsumptionTimestamp(const std::string& sid, const std::string& timestamp) {
    const std::shared_ptr<ZMMemberInternal> participant = findMemberBySid(sid);
    if (!participant) return;
    participant->storeLastConsumptionTimestamp(timestamp);
    notifyMemberUpdated(participant, member_updates::LastConsumptionTimestamp);
}

void ZMMembers::notifyMemberAdded(const std::shared_ptr<ZMMemberInternal>& member) {
    // Locking the weak pointer keeps the client alive during the call. Once it is gone there is no
    // one to tell, and the event is dropped; the two methods below work the same way.
    if (const std::shared_ptr<ZMClientInternal> client = client_.lock()) client->onMemberAdded(member);
}

void ZMMembers::notifyMemberDeleted(const std::shared_ptr<ZMMemberInternal>& member) {
    if (const std::shared_ptr<ZMClientInternal> client = client_.lock()) client->onMemberDeleted(member);
}

void ZMMembers::notifyMemberUpdated(const std::shared_ptr<ZMMemberInternal>& member, ZMMemberUpdate update) {
    if (const std::shared_ptr<ZMClientInternal> client = client_.lock()) client->onMemberUpdated(member, update);
}

// Map events.

void ZMMembers::onObjectBound(const MapPtr& map) {
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: object bound "
                            << (map ? map->getSid() : std::string());
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    boundFlag_.store(true);
    // Queries the map from the event, because map_ is assigned only after createDataMap has
    // returned. After shutdown no query is started.
    if (map && !isShutDown()) map->queryAll(map->nextRequestId());
}

void ZMMembers::onError(const MapPtr& /*map*/, const ZErrorInfo& error) {
    vrtLog(LogLevel::Warning) << CommandTag{machine_.id()} << "members: on error, error " << error.code << " "
                              << error.message;
    // This code only adds a log line that names the channel; the state is told of an error in the
    // same way whatever its code.
    if (error.code == kMapNotFoundCode) {
        const std::shared_ptr<ZMChannelInternal> channel = channel_.lock();
        vrtLog(LogLevel::Warning) << CommandTag{machine_.id()}
                                  << "members: Probably channel state is inconsistent in the cloud: "
                                  << "members sync map not found { channelSid: "
                                  << (channel ? channel->getSid() : std::string("unknown")) << " }";
    }
    withState([](ZMMembersState& state) { state.onError(); });
}

void ZMMembers::onQueryPage(const MapPtr& /*map*/, const Keys& keys, int /*requestId*/) {
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: got query page, results count " << keys.size();
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMMembersState& state) { state.onQueryPage(keys); });
}

void ZMMembers::onQueryDone(const MapPtr& /*map*/, const Keys& keys, int /*requestId*/) {
    vrtLog(LogLevel::Info) << CommandTag{machine_.id()} << "members: members count " << keys.size();
    // Set before apiMutex_ is taken, so onSubscriptionStateChanged, which does not take that lock,
    // can see the end of the query while this thread still waits.
    queryDoneFlag_.store(true);
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMMembersState& state) { state.onQueryDone(keys); });
}

void ZMMembers::onQueryError(const MapPtr& /*map*/, const ZErrorInfo& error, int /*requestId*/) {
    vrtLog(LogLevel::Warning) << CommandTag{machine_.id()} << "members: on query failed, error " << error.code << " "
                              << error.message;
    // A failed query reaches the state through the same onError as a map error, without the code,
    // so the state cannot tell them apart by this call.
    withState([](ZMMembersState& state) { state.onError(); });
}

void ZMMembers::onItemAdded(const MapPtr& map, const std::string& key) {
    vrtLog(LogLevel::Info) << CommandTag{machine_.id()} << "members: item {" << key << "} added";
    // Held through to the notification: shutdown() waits for it, so it cannot run between the
    // check and the client call. As the mutex is recursive, a client that calls add or remove from
    // within the notification on this thread does not block on it.
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (isShutDown()) return;
    const std::shared_ptr<ZMJson> item = readItem(map, key);
    if (!item) return;
    // Notifies even if the participant was already in the index: one created by an add reply is
    // announced here, once its fields have been filled from the item.
    if (const std::shared_ptr<ZMMemberInternal> participant = parseMemberItem(key, *item)) {
        notifyMemberAdded(participant);
    }
}

void ZMMembers::onItemRemoved(const MapPtr& /*map*/, const std::string& key) {
    vrtLog(LogLevel::Info) << CommandTag{machine_.id()} << "members: item {" << key << "} removed";
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (isShutDown()) return;
    // The map's key goes straight to the sid view. If nothing is held under it, for example on a
    // repeated event, the client is not called.
    if (const std::shared_ptr<ZMMemberInternal> removed = removeMemberBySid(key)) notifyMemberDeleted(removed);
}

void ZMMembers::onItemKeyChanged(const MapPtr& map, const std::string& key, const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (isShutDown()) return;
    // The whole item is read again, as the event brings just a key and a path. If the item is gone
    // by now the change is dropped.
    const std::shared_ptr<ZMJson> item = readItem(map, key);
    if (!item) return;
    const std::string value = item->getStringByPointer(path);
    // Values are the participants' own data: their sizes only.
    vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: item {" << key << "} updated {" << path
                            << " : " << value.size() << " bytes}";
    // Paths are compared whole, and one that matches no branch, such as "/type", is logged and
    // changes nothing.
    if (path == kLastConsumedMessageIndexPath) {
        // The path's text is a number's only when it is a string: read the key.
        updateLastConsumedMessageIndex(key, item->getIndex(kLastConsumedMessageIndexKey, kNoIndex));
    } else if (path == kLastConsumptionTimestampPath) {
        updateLastConsumptionTimestamp(key, value);
    } else if (path == kDateUpdatedPath) {
        vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: /date updated/ edited";
        if (const auto participant = findMemberBySid(key)) participant->storeDateUpdated(value);
    } else if (path == kDateCreatedPath) {
        vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: /date created/ edited";
        if (const auto participant = findMemberBySid(key)) participant->storeDateCreated(value);
    } else if (path == kAttributesPath) {
        vrtLog(LogLevel::Debug) << CommandTag{machine_.id()} << "members: /attributes/ edited";
        if (const auto participant = findMemberBySid(key)) {
            participant->storeAttributes(value);
            notifyMemberUpdated(participant, member_updates::Attributes);
        }
    }
}

void ZMMembers::onSubscriptionStateChanged(const MapPtr& /*map*/) {
    // Stored before queryDoneFlag_ is tested. If the query is still running this returns early,
    // and the state that handles its end can find this flag already set.
    subscribedFlag_.store(true);
    if (!queryDoneFlag_.load()) return;
    // A late event must not bring a shut-down collection back to life.
    auto current = machine_.lockCurrentState();
    // current keeps the machine's lock until the method returns, so a shutdown cannot fall between
    // this check and setState. Without it, StateShutdown could be overwritten.
    if (!isShutDown()) machine_.setState(StateMembersInitialized);
}

}  // namespace qrx
