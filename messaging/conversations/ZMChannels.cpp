/*
 * Keeps two sets of conversation objects by sid: a cache of those in use and a list of those that
 * belong to the user. Start-up opens the user's map, whose binding starts a paged request for the
 * list; if that request fails, the map's keys are queried and read one by one. Both ways gather
 * descriptors, which completeUserChannels turns into listed conversations before the state moves
 * to initialised. Map events then keep the list current, while getChannel and createConversation
 * bring in further objects. apiMutex_ keeps map events and list replies apart, and narrower
 * mutexes guard the containers.
 */
#include "messaging/conversations/ZMChannels.h"

#include <algorithm>
#include <utility>

#include "commands/CreateConversationCommand.h"
#include "commands/commandReplies.h"
#include "foundation/ZMJson.h"
#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/data/IZMChannelOptions.h"
#include "messaging/data/IZMDataMap.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMMessageDescriptor.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/ZMChannelDescriptor.h"
#include "messaging/data/ZMChannelInternal.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResult.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "transport/plexwire/IClient.h"

namespace qrx {
namespace {

constexpr int32_t kResultOk = 200;
constexpr int32_t kResultShutdown = 101;
constexpr int32_t kResultNotInitialized = 102;
// A reply that names no conversation cannot address one.
constexpr int32_t kResultNoConversation = 20500;
const std::string kEmptyChannelIdMessage = "empty channel id";
const std::string kNoSidMessage = "conversation reply names no sid";

// Each code tells the conversation's listeners what changed. One item update can send several of
// them.
constexpr ZMChannelUpdate kStatusUpdate = 1;
constexpr ZMChannelUpdate kLastConsumedIndexUpdate = 2;
constexpr ZMChannelUpdate kNotificationLevelUpdate = 7;

constexpr int32_t kPublicType = 0;
constexpr int32_t kPrivateType = 1;

// Streams "[" tag "] ", the prefix of the tagged log lines.
struct LogTag {
    std::string tag;
};
std::ostream& operator<<(std::ostream& out, const LogTag& tag) { return out << '[' << tag.tag << "] "; }

int32_t statusFromText(const std::string& text) {
    if (text == "invited") return kStatusInvited;
    if (text == "joined") return kStatusJoined;
    // A text that is neither of the two, an unknown one included, counts as not taking part.
    return kStatusNotParticipating;
}

int32_t notificationLevelFromText(const std::string& text) { return text == "muted" ? 1 : 0; }

// A synchronisation status after which the conversation reports no more.
bool isSynchronizationFinal(int32_t status) { return status >= 2 && status <= 4; }

std::string sortKey(IZMChannel& channel, int32_t criterion) {
    switch (criterion) {
        case 0: {
            auto last = channel.getLastMessage();
            // A conversation without messages has an empty key, so it comes first in ascending
            // order and last in descending order.
            return last ? last->getTimestamp() : std::string();
        }
        case 1:
            return channel.getFriendlyName();
        case 2:
            return channel.getUniqueName();
        default:
            // An unknown criterion makes the keys equal. std::sort is not stable, so the order is
            // then unspecified.
            return std::string();
    }
}

}  // namespace

// ---- states ----

void ZMChannelsState::createConversation(std::shared_ptr<IZMChannelOptions> /*options*/, ChannelCallback callback) {
    // The answer of a state that cannot create yet: code 102 and no conversation.
    channels_->results_->postResultCode(callback, kResultNotInitialized, std::shared_ptr<IZMChannel>());
}

void ZMChannelsState::deinitialize() { channels_->deinitializeAll(); }

void ZMChannelsState::getChannels(const std::string& pageToken, PageCallback callback) {
    // Needs neither the cache nor the user list, so a page can be fetched before the
    // initialisation has ended.
    channels_->requester_->requestUserChannelList(pageToken, std::move(callback));
}

std::list<std::shared_ptr<IZMember>> ZMChannelsState::getMembersByIdentity(const std::string& identity) {
    std::list<std::shared_ptr<IZMember>> found;
    std::lock_guard<std::mutex> lock(channels_->userListMutex_);
    for (const auto& entry : channels_->userList_) {
        auto members = entry.second->getMembers();
        // A conversation whose collections are not up returns no members and is passed over, so
        // the result covers just the conversations that are ready.
        if (!members) continue;
        if (auto member = members->getMember(identity)) found.push_back(std::move(member));
    }
    return found;
}

void ZMChannelsStateNotInitialized::initialize(const std::string& mapName) {
    vrtLog(LogLevel::Info) << "channels: starting initialization";
    // Stored before the change of state, because entering the next state opens the map by this
    // name.
    channels_->mapName_ = mapName;
    channels_->machine_.setState(StateUserChannelsInitializing);
}

void ZMChannelsStateUserChannelsInitializing::onEnter(int32_t /*previous*/) { channels_->openUserChannelsMap(); }

void ZMChannelsStateUserChannelsInitializing::onQueryPage(const std::list<std::string>& keys) {
    channels_->collectUserChannelsPage(keys);
}

void ZMChannelsStateUserChannelsInitializing::onQueryDone(const std::list<std::string>& keys) {
    // The last page is collected while queryDone_ is still false. If the read of key a ended
    // inside the loop, before b was counted, the number of open reads would fall to 0 and the list
    // would otherwise be completed without b.
    channels_->collectUserChannelsPage(keys);
    channels_->queryDone_ = true;
    // Called directly as well, since a page without keys starts no read that could bring the end
    // about.
    channels_->onQueryFinished();
}

void ZMChannelsStateUserChannelsInitializing::onSynchronizationListDone() { channels_->completeUserChannels(); }

void ZMChannelsStateInitialized::createConversation(std::shared_ptr<IZMChannelOptions> options,
                                                    ChannelCallback callback) {
    channels_->sendCreateConversationCommand(options, std::move(callback));
}

void ZMChannelsStateShutdown::createConversation(std::shared_ptr<IZMChannelOptions> /*options*/,
                                                 ChannelCallback callback) {
    channels_->results_->postResultCode(callback, kResultShutdown, std::shared_ptr<IZMChannel>());
}

void ZMChannelsStateShutdown::getChannels(const std::string& /*pageToken*/, PageCallback callback) {
    channels_->results_->postResultCode(callback, kResultShutdown, std::string(), IZMChannels::DescriptorList());
}

// ---- the list ----

ZMChannels::ZMChannels(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
                       const ZUri& channelsLink, const ZUri& currentUserLink,
                       std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator,
                       std::shared_ptr<ZMHTTPRequesterInternal> requester, std::shared_ptr<ZMResultsExecutor> results,
                       const std::string& instanceId)
    : machine_("channels", instanceId),
      factory_(std::move(factory)),
      client_(std::move(client)),
      channelsLink_(channelsLink),
      currentUserLink_(currentUserLink),
      typingIndicator_(std::move(typingIndicator)),
      requester_(std::move(requester)),
      results_(std::move(results)) {
    // The states are registered before the first setState, which looks one up by its id.
    machine_.addState(StateNotInitialized, std::make_shared<ZMChannelsStateNotInitialized>(this));
    machine_.addState(StateUserChannelsInitializing, std::make_shared<ZMChannelsStateUserChannelsInitializing>(this));
    machine_.addState(StateChannelsInitialized, std::make_shared<ZMChannelsStateInitialized>(this));
    machine_.addState(StateShutdown, std::make_shared<ZMChannelsStateShutdown>(this));
    machine_.stateChanged().connect([this](int32_t previous, int32_t next) { stateSignal_(previous, next); });
    // The object has no shared owner inside its constructor, so the first state must not need
    // shared_from_this on entry. Opening the map needs it, which is why that waits for initialize.
    machine_.setState(StateNotInitialized);
}

ZMChannels::~ZMChannels() = default;

void ZMChannels::getChannels(const std::string& pageToken, PageCallback callback) {
    withState([&](ZMChannelsState& state) { state.getChannels(pageToken, std::move(callback)); });
}

IZMChannels::ChannelList ZMChannels::getUserChannels() {
    vrtLog(LogLevel::Info) << "channels: [api] get user channels";
    ChannelList channels;
    // The caller gets a snapshot of shared pointers: later changes to the list do not show in it,
    // and the objects stay alive as long as it does.
    std::lock_guard<std::mutex> lock(userListMutex_);
    for (const auto& entry : userList_) channels.push_back(entry.second);
    return channels;
}

IZMChannels::ChannelList ZMChannels::getUserChannelsSorted(int32_t criterion, int32_t order) {
    vrtLog(LogLevel::Info) << "channels: [api] get user channels sorted";
    std::vector<std::shared_ptr<ZMChannelInternal>> channels;
    {
        // The lock covers just the copying of the pointers, so the getters called for the keys do
        // not run under it.
        std::lock_guard<std::mutex> lock(userListMutex_);
        channels.reserve(userList_.size());
        for (const auto& entry : userList_) channels.push_back(entry.second);
    }
    // Each key read once: the getters lock the conversation.
    std::vector<std::pair<std::string, size_t>> keyed;
    keyed.reserve(channels.size());
    // The key travels with its place in channels. For the names b and a this gives (b, 0) and (a,
    // 1), and sorting in ascending order puts place 1 before place 0.
    for (size_t i = 0; i < channels.size(); ++i) keyed.emplace_back(sortKey(*channels[i], criterion), i);
    // std::string compares as unsigned bytes, the shorter of a common prefix first.
    if (order == 0) {
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        // The operands are swapped and the result is not negated: std::sort needs a comparison
        // that is false for equal keys. Any order other than 0 ends here.
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    }
    ChannelList sorted;
    for (const auto& entry : keyed) sorted.push_back(channels[entry.second]);
    return sorted;
}

void ZMChannels::getChannel(const std::string& sidOrUniqueName, ChannelCallback callback) {
    vrtLog(LogLevel::Info) << "channels: [api] get channel " << sidOrUniqueName;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // Refused before the cache is asked, because an empty id would equal the unique name of any
    // cached conversation that has none.
    if (sidOrUniqueName.empty()) {
        results_->postErrorResult(callback, ZErrorInfo(kResultNotInitialized, kResultNotInitialized,
                                                       kEmptyChannelIdMessage),
                                  std::shared_ptr<IZMChannel>());
        return;
    }
    requestChannel(sidOrUniqueName, std::move(callback));
}

void ZMChannels::createConversation(std::shared_ptr<IZMChannelOptions> options, ChannelCallback callback) {
    vrtLog(LogLevel::Info) << "channels: [api] createConversation";
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMChannelsState& state) { state.createConversation(std::move(options), std::move(callback)); });
}

std::list<std::shared_ptr<IZMember>> ZMChannels::getMembersByIdentity(const std::string& identity) {
    vrtLog(LogLevel::Info) << "channels: [api] get members by identity " << identity;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    std::list<std::shared_ptr<IZMember>> members;
    withState([&](ZMChannelsState& state) { members = state.getMembersByIdentity(identity); });
    return members;
}

void ZMChannels::initialize(const std::string& mapName) {
    auto client = client_.lock();
    // A client that is gone or on its way down starts nothing, so the machine stays where it is.
    if (!client || client->isShuttingDown()) return;
    withState([&](ZMChannelsState& state) { state.initialize(mapName); });
}

void ZMChannels::deinitialize() {
    withState([](ZMChannelsState& state) { state.deinitialize(); });
}

int32_t ZMChannels::getChannelsToSynchronizeCount() {
    std::lock_guard<std::mutex> lock(toSynchronizeMutex_);
    const int32_t waiting = toSynchronizeCount_;
    // The client reports the end itself on 0.
    if (listCompleted_ && waiting == 0) allSynchronizedReported_ = true;
    return waiting;
}

std::shared_ptr<ZMChannelInternal> ZMChannels::getCachedChannel(const std::string& sidOrUniqueName) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    return getChannelFromCache(sidOrUniqueName, true);
}

void ZMChannels::onChannelSynchronized(const std::string& sid) {
    std::lock_guard<std::mutex> lock(toSynchronizeMutex_);
    // With nothing outstanding this report cannot be the one that ends the synchronisation, so a
    // conversation reporting again later does not repeat the announcement.
    if (toSynchronize_.empty()) return;
    vrtLog(LogLevel::Info) << LogTag{sid} << "channel synchronized";
    auto found = toSynchronize_.find(sid);
    if (found != toSynchronize_.end()) {
        // A sid may have been listed more than once, but its conversation reports once. With an
        // entry of 2 and a total of 5, this report brings the total to 3.
        toSynchronizeCount_ -= found->second;
        toSynchronize_.erase(found);
    }
    if (!toSynchronize_.empty()) return;
    vrtLog(LogLevel::Info) << "all channels synchronized";
    reportAllSynchronizedLocked();
}

void ZMChannels::releaseSynchronizationReport() {
    std::lock_guard<std::mutex> lock(toSynchronizeMutex_);
    // While the list is being built it can run empty between two conversations, when the first is
    // done before the second is added. This flag holds the announcement back until the last one is
    // in.
    synchronizationReleased_ = true;
    // Covers a user without conversations and conversations that were all done early: no later
    // report would come to trigger the announcement.
    if (toSynchronize_.empty()) reportAllSynchronizedLocked();
}

// The caller holds toSynchronizeMutex_, and the client is told under it. The client must not ask
// for the count from inside that call, since the mutex cannot be taken twice by one thread.
void ZMChannels::reportAllSynchronizedLocked() {
    // Not before the client has announced the list, once, and not for the
    // objects' own shutdown, which also ends their synchronisation.
    if (!synchronizationReleased_ || allSynchronizedReported_) return;
    if (machine_.currentState() == StateShutdown) return;
    allSynchronizedReported_ = true;
    if (auto client = client_.lock()) client->onClientSynchronization(2);
}

void ZMChannels::removeChannelFromCache(const std::string& sid) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // The user list has its own pointer and is not touched here. A sid that is not cached is
    // ignored.
    auto found = cache_.find(sid);
    if (found == cache_.end()) return;
    vrtLog(LogLevel::Info) << "removing channel from cache " << sid;
    cache_.erase(found);
}

// ---- the user-conversations map ----

std::shared_ptr<IZMDataMap> ZMChannels::userChannelsMap() {
    std::lock_guard<std::mutex> lock(mapMutex_);
    return userChannelsMap_;
}

void ZMChannels::openUserChannelsMap() {
    vrtLog(LogLevel::Info) << "channels: initializing user channels: " << mapName_;
    std::weak_ptr<IZMDataMapObserver> observer = std::static_pointer_cast<IZMDataMapObserver>(shared_from_this());
    // Created before mapMutex_ is taken, so the lock covers no foreign code. The map gets a weak
    // observer and does not keep this object alive.
    auto map = factory_->createDataMap(mapName_, results_->executor(), observer);
    std::lock_guard<std::mutex> lock(mapMutex_);
    userChannelsMap_ = std::move(map);
}

void ZMChannels::onObjectBound(const MapPtr& map) {
    vrtLog(LogLevel::Info) << "user channels: object bound " << (map ? map->getSid() : std::string());
    if (machine_.currentState() == StateShutdown) return;
    // The empty token asks for the first page. A map that binds again sends this request again,
    // and its reply is then ignored because the state has moved on.
    requestSyncronizationList(std::string());
}

void ZMChannels::onError(const MapPtr& /*map*/, const ZErrorInfo& error) {
    vrtLog(LogLevel::Error) << "user channels: on error " << error.code << " " << error.message;
}

void ZMChannels::onQueryError(const MapPtr& /*map*/, const ZErrorInfo& error, int /*requestId*/) {
    vrtLog(LogLevel::Error) << "user channels query: on error " << error.code << " " << error.message;
}

void ZMChannels::requestSyncronizationList(const std::string& pageToken) {
    // The pending request does not keep the list alive. A reply that comes after its end is
    // dropped.
    std::weak_ptr<ZMChannels> weak = shared_from_this();
    requester_->requestUserChannelList(pageToken, [weak](std::shared_ptr<IZMResult> result, std::string nextToken,
                                                         DescriptorList descriptors) {
        if (auto self = weak.lock()) self->onSynchronizationList(result, nextToken, descriptors);
    });
}

void ZMChannels::onSynchronizationList(const std::shared_ptr<IZMResult>& result, const std::string& nextToken,
                                       const DescriptorList& descriptors) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // Only the initial list consumes the pages; a later rebinding of the map
    // finds the user list kept current by the map itself.
    if (machine_.currentState() != StateUserChannelsInitializing) return;
    // A missing result is treated like a failed one.
    if (!result || !result->isSuccessful()) {
        vrtLog(LogLevel::Error) << "channels: sync list failed with "
                                << (result ? std::to_string(result->getStatus()) + " " +
                                                 std::to_string(result->getCode()) + " " + result->getMessage()
                                           : std::string("no result"));
        // The map takes over as the source. Descriptors from pages that did arrive stay in
        // pendingDescriptors_, so a sid may be gathered twice; it still yields one object, and the
        // synchronisation count allows for the repeat.
        if (auto map = userChannelsMap()) map->queryAll(map->nextRequestId());
        return;
    }
    vrtLog(LogLevel::Info) << "channels: got sync list token: /" << nextToken << "/ size: " << descriptors.size();
    for (const auto& entry : descriptors) {
        auto descriptor = std::dynamic_pointer_cast<ZMChannelDescriptorInternal>(entry);
        // The cast also gives null for an empty entry, so that is passed over here too.
        if (!descriptor) continue;
        if (descriptor->getType() == kPrivateType) {
            vrtLog(LogLevel::Info) << "channels: to synchronize: '" << descriptor->getFriendlyName() << "' "
                                   << descriptor->getSid();
            pendingDescriptors_.push_back(std::move(descriptor));
        } else {
            vrtLog(LogLevel::Info) << "channels: skipping '" << descriptor->getUniqueName() << "'/'"
                                   << descriptor->getFriendlyName() << "' " << descriptor->getSid()
                                   << " since it is not private";
        }
    }
    // A token means that more pages follow. With the tokens p2 and then an empty one, two requests
    // are made, and the second reply completes the list.
    if (!nextToken.empty()) {
        requestSyncronizationList(nextToken);
        return;
    }
    withState([](ZMChannelsState& state) { state.onSynchronizationListDone(); });
}

void ZMChannels::onQueryPage(const MapPtr& /*map*/, const Keys& keys, int /*requestId*/) {
    vrtLog(LogLevel::Info) << "user channels: got query page, results count " << keys.size();
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMChannelsState& state) { state.onQueryPage(keys); });
}

void ZMChannels::onQueryDone(const MapPtr& /*map*/, const Keys& keys, int /*requestId*/) {
    vrtLog(LogLevel::Info) << "user channels: got query done, results count " << keys.size();
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    withState([&](ZMChannelsState& state) { state.onQueryDone(keys); });
}

void ZMChannels::collectUserChannelsPage(const Keys& keys) {
    vrtLog(LogLevel::Info) << "channels: got page of user channels from map, count: " << keys.size();
    auto map = userChannelsMap();
    if (!map) return;
    std::weak_ptr<ZMChannels> weak = shared_from_this();
    for (const auto& key : keys) {
        // The place keeps the page order whatever order the reads end in.
        const size_t slot = pendingDescriptors_.size();
        // An empty place is reserved for the key now. With the keys a and b, a read of b that ends
        // first fills place 1, and a still comes out ahead of it.
        pendingDescriptors_.emplace_back();
        // Counted before the read is started, so a read that ends at once finds itself in the
        // count.
        ++pendingItemReads_;
        (void)map->getItemAsync(key).then([weak, slot, key](const std::shared_ptr<ZMJson>& item) {
            if (auto self = weak.lock()) self->onQueryItemRead(slot, key, item);
        });
    }
}

void ZMChannels::onQueryItemRead(size_t slot, const std::string& key, const std::shared_ptr<ZMJson>& item) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    // After the list is completed or shut down the places are gone, so a late read must not write
    // to one.
    if (machine_.currentState() != StateUserChannelsInitializing || slot >= pendingDescriptors_.size()) return;
    if (item) pendingDescriptors_[slot] = std::make_shared<ZMChannelDescriptor>(item, key);
    // Counted down for a missing item as well, or the initialisation would wait for it for ever.
    // Its place stays empty and is skipped when the list is completed.
    --pendingItemReads_;
    onQueryFinished();
}

void ZMChannels::onQueryFinished() {
    // Both are needed: the count can reach 0 between two pages, and the last page can arrive while
    // items are still being read.
    if (!queryDone_ || pendingItemReads_ != 0) return;
    withState([](ZMChannelsState& state) { state.onSynchronizationListDone(); });
}

void ZMChannels::completeUserChannels() {
    std::vector<Descriptor> descriptors;
    descriptors.reserve(pendingDescriptors_.size());
    for (auto& descriptor : pendingDescriptors_) {
        // Drops the places whose item could not be read and keeps the order of the rest.
        if (descriptor) descriptors.push_back(std::move(descriptor));
    }
    pendingDescriptors_.clear();
    initialCount_.store(static_cast<int32_t>(descriptors.size()));
    vrtLog(LogLevel::Info) << "channels: user channels query complete, count: " << descriptors.size();
    for (const auto& descriptor : descriptors) {
        const std::string sid = descriptor->getSid();
        vrtLog(LogLevel::Info) << "channels: adding user channel: " << sid;
        // Not announced as added, since these make up the initial list, but tracked, so that the
        // client learns when the last one has synchronised.
        handleUserChannelItem(sid, *descriptor, false, true);
    }
    {
        std::lock_guard<std::mutex> lock(toSynchronizeMutex_);
        // Set before the change of state, so that a listener of that change which asks for the
        // count gets a final number. If that is 0, the listener has its answer and the release
        // below announces nothing more.
        listCompleted_ = true;
    }
    machine_.setState(StateChannelsInitialized);
    // Last, so that listeners hear of the finished list before they hear that it has synchronised.
    releaseSynchronizationReport();
}

void ZMChannels::handleUserChannelItem(const std::string& sid, const ZMChannelDescriptorInternal& descriptor,
                                       bool notifyAdded, bool trackSynchronization) {
    if (sid.empty()) {
        vrtLog(LogLevel::Warning) << "channels: skipping a user channel without sid";
        return;
    }
    // Returns the cached object when there is one, so a conversation opened earlier through
    // getChannel becomes the listed one.
    auto channel = createChannel(sid);
    if (!channel) return;
    if (trackSynchronization) {
        // Checked and listed under the lock the conversation's report takes,
        // so that a report cannot fall between the two. One already final
        // reports no more: it counts as done.
        std::lock_guard<std::mutex> lock(toSynchronizeMutex_);
        if (!isSynchronizationFinal(channel->getSynchronizationStatus())) {
            ++toSynchronize_[sid];
            ++toSynchronizeCount_;
        }
    }
    // Set up before it joins the user list, so that a later item update is
    // applied over the descriptor and not under it.
    channel->setSid(sid);
    channel->setDocumentName(descriptor.getSyncObjectName());
    channel->setLastConsumedMessageIndexInternal(descriptor.getLastReadMessageIndex());
    channel->setNotificationLevelInternal(descriptor.getNotificationLevel());
    channel->initialize(descriptor.getStatus(), notifyAdded);
    // A sid that comes a second time has just refreshed the object above and is not listed again.
    if (!findUserChannel(sid)) addUserChannel(sid, std::move(channel));
}

void ZMChannels::addUserChannel(const std::string& sid, std::shared_ptr<ZMChannelInternal> channel) {
    std::lock_guard<std::mutex> lock(userListMutex_);
    // The map's add overrules an earlier removal. Together with takeUserChannel and
    // addCreatedChannel this keeps a sid from being in userList_ and removedByMap_ at once.
    removedByMap_.erase(sid);
    auto inserted = userList_.emplace(sid, channel);
    if (inserted.second) return;
    inserted.first->second = std::move(channel);
    vrtLog(LogLevel::Info) << "replaced user channel " << sid;
}

std::shared_ptr<ZMChannelInternal> ZMChannels::findUserChannel(const std::string& sid) {
    std::lock_guard<std::mutex> lock(userListMutex_);
    auto found = userList_.find(sid);
    return found == userList_.end() ? nullptr : found->second;
}

bool ZMChannels::addCreatedChannel(const std::string& sid, std::shared_ptr<ZMChannelInternal> channel) {
    std::lock_guard<std::mutex> lock(userListMutex_);
    // A create reply can arrive after the map has already told that the user is out of the
    // conversation. Listing it then would bring back an entry that no later event removes.
    if (removedByMap_.count(sid) != 0) {
        vrtLog(LogLevel::Info) << "channels: not listing " << sid << ", the user is no longer in it";
        return false;
    }
    // False also when the sid is already listed, and the listed object is kept.
    return userList_.emplace(sid, std::move(channel)).second;
}

std::shared_ptr<ZMChannelInternal> ZMChannels::takeUserChannel(const std::string& sid) {
    std::lock_guard<std::mutex> lock(userListMutex_);
    // Remembered even if the sid is not listed, because the reply that would list it may still be
    // on its way.
    removedByMap_.insert(sid);
    auto found = userList_.find(sid);
    if (found == userList_.end()) return nullptr;
    auto channel = std::move(found->second);
    userList_.erase(found);
    return channel;
}

void ZMChannels::onItemAdded(const MapPtr& map, const std::string& key) {
    vrtLog(LogLevel::Info) << "user channels: item {" << key << "} added " << (map ? map->getSid() : std::string());
    if (!map || machine_.currentState() == StateShutdown) return;
    // Observer calls run on the executor: the item is read without blocking it.
    std::weak_ptr<ZMChannels> weak = shared_from_this();
    (void)map->getItemAsync(key).then([weak, key](const std::shared_ptr<ZMJson>& item) {
        if (auto self = weak.lock()) self->onItemRead(key, item);
    });
}

void ZMChannels::onItemRead(const std::string& key, const std::shared_ptr<ZMJson>& item) {
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (machine_.currentState() == StateShutdown) return;
    // Announced as added but not tracked: the synchronisation count covers the initial list alone.
    // An item that could not be read adds nothing.
    if (item) handleUserChannelItem(key, ZMChannelDescriptor(item, key), true, false);
    vrtLog(LogLevel::Info) << "user channels: item {" << key << "} added done";
}

void ZMChannels::onItemRemoved(const MapPtr& map, const std::string& key) {
    vrtLog(LogLevel::Info) << "user channels: item {" << key << "} removed " << (map ? map->getSid() : std::string());
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (machine_.currentState() == StateShutdown) return;
    auto channel = takeUserChannel(key);
    if (!channel) return;
    // Takes the participation away before anyone is notified, so a listener that asks for the
    // status gets the new one.
    channel->initialize(2, false);
    // A public conversation outlives the user's leaving: it stays cached and usable, and its
    // listeners see a change of status. A private one is shut down below.
    if (channel->getType() == kPublicType) {
        channel->notifyChannelUpdated(kStatusUpdate);
        return;
    }
    // Out of the cache before it is shut down, so that a later getChannel asks the service again
    // and does not get the closed object.
    removeChannelFromCache(channel->getSid());
    channel->onStateEvent(ZErrorInfo(0, kResultNotInitialized, messaging::kConversationLeftMessage));
    channel->notifyChannelDeleted();
}

void ZMChannels::onItemUpdated(const MapPtr& /*map*/, const std::string& key, const std::string& data,
                               const std::string& /*previousData*/) {
    vrtLog(LogLevel::Info) << "user channels: item {" << key << "} updated";
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (machine_.currentState() == StateShutdown) return;
    auto channel = findUserChannel(key);
    if (!channel) {
        // The map tells only its newest state of an item: an update of one not
        // listed means its add was passed over (the events came out of order),
        // and the update is all that will come of it.
        handleUserChannelItem(key, ZMChannelDescriptor(std::make_shared<ZMJson>(data), key), true, false);
        return;
    }
    const ZMJson item(data);
    const int32_t status = statusFromText(item.getString("status"));
    // Read before initialize overwrites it, since the comparison below needs the old value.
    const int32_t oldStatus = channel->getStatus();
    channel->initialize(status, false);
    if (status != oldStatus) channel->notifyChannelUpdated(kStatusUpdate);
    // Example: a conversation at invited, index 5 and level 0 gets an item with joined, index 7
    // and no mute. It sends updates 1 and 2, and not 7. An item without an index reads as -1.
    const int64_t index = item.getIndex("lastConsumedMessageIndex", -1);
    if (index != channel->getLastConsumedMessageIndex()) {
        channel->setLastConsumedMessageIndexInternal(index);
        channel->notifyChannelUpdated(kLastConsumedIndexUpdate);
    }
    const int32_t level = notificationLevelFromText(item.getString("notificationLevel"));
    if (level != channel->getNotificationLevel()) {
        channel->setNotificationLevelInternal(level);
        channel->notifyChannelUpdated(kNotificationLevelUpdate);
    }
}

// ---- conversation objects and the cache ----

std::shared_ptr<ZMChannelInternal> ZMChannels::createChannel(const std::string& sid, bool* created) {
    // Cleared first, so the caller reads false for a cached object and for a failed creation
    // alike.
    if (created) *created = false;
    std::shared_ptr<ZMTypingIndicatorInternal> typing;
    {
        std::lock_guard<std::mutex> lock(typingMutex_);
        // Copied under its own lock, which is released before the cache is locked, so the two are
        // not nested. After shutdown the pointer is null and is passed on as such.
        typing = typingIndicator_;
    }
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Looked up and created under one lock, so two threads asking for the same sid share one
    // object. By sid alone: another conversation could have this text as its unique name.
    if (auto cached = getChannelFromCache(sid, false)) return cached;
    const ZUri channelUri = channelsLink_.withPathSegment(sid);
    // The user's own view of the conversation has a separate address: the user's link, then
    // Conversations, then the sid.
    const ZUri userChannelUri = currentUserLink_.withPathSegment("Conversations").withPathSegment(sid);
    std::weak_ptr<ZMChannelsInternal> self = shared_from_this();
    auto channel = factory_->createChannel(client_, channelUri, userChannelUri, std::move(typing), requester_,
                                           std::move(self), results_);
    if (!channel) return nullptr;
    cache_.emplace(sid, channel);
    if (created) *created = true;
    vrtLog(LogLevel::Info) << LogTag{channel->getLogContext()} << "created new channel object " << sid;
    return channel;
}

std::shared_ptr<ZMChannelInternal> ZMChannels::getChannelFromCache(const std::string& id, bool byUniqueName) {
    // The caller holds cacheMutex_. The sid is tried first, so it wins over another conversation
    // whose unique name is the same text.
    auto found = cache_.find(id);
    if (found != cache_.end()) {
        vrtLog(LogLevel::Debug) << "got channel from cache " << id;
        return found->second;
    }
    if (!byUniqueName) return nullptr;
    // Walks the whole cache, because it is keyed by sid and a unique name can change during an
    // object's life.
    for (const auto& entry : cache_) {
        if (entry.second->getUniqueNameRef() == id) {
            vrtLog(LogLevel::Debug) << "got channel from cache " << id;
            return entry.second;
        }
    }
    return nullptr;
}

void ZMChannels::requestChannel(const std::string& id, ChannelCallback callback) {
    std::shared_ptr<ZMChannelInternal> cached;
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        cached = getChannelFromCache(id, true);
    }
    // Answered after cacheMutex_ is released, with whatever the object holds at this moment. Its
    // synchronisation may still be running.
    if (cached) {
        vrtLog(LogLevel::Info) << "channels: got from cache " << id;
        results_->postResultCode(callback, kResultOk, std::shared_ptr<IZMChannel>(std::move(cached)));
        return;
    }
    // Calls for the same id share one request. For three calls in a row the count is 0, 1 and 2:
    // the first sends, the others just wait, and one reply answers all three. The caller's
    // apiMutex_ keeps counting and adding together.
    const size_t waiting = pendingEntryRequests_.count(id);
    // Added before the request goes out, so that even an immediate reply finds its callback.
    pendingEntryRequests_.emplace(id, std::move(callback));
    if (waiting != 0) return;
    std::weak_ptr<ZMChannels> weak = shared_from_this();
    requester_->requestPublicChannelEntry(
        id, [weak, id](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMChannelDescriptor> descriptor) {
            if (auto self = weak.lock()) self->onChannelEntry(id, descriptor, result);
        });
}

void ZMChannels::onChannelEntry(const std::string& id, const std::shared_ptr<IZMChannelDescriptor>& entry,
                                const std::shared_ptr<IZMResult>& result) {
    vrtLog(LogLevel::Info) << "channels: got channel entry response for " << id;
    std::lock_guard<std::recursive_mutex> lock(apiMutex_);
    if (machine_.currentState() == StateShutdown) return;
    // Kept apart from the reply, because a reply that succeeded but names no sid is replaced by an
    // error below.
    std::shared_ptr<IZMResult> answer = result;
    std::shared_ptr<ZMChannelInternal> channel;
    auto descriptor = std::dynamic_pointer_cast<ZMChannelDescriptorInternal>(entry);
    if (descriptor && !descriptor->getSid().empty()) {
        const std::string sid = descriptor->getSid();
        vrtLog(LogLevel::Info) << "channels: creating channel for " << sid;
        bool created = false;
        channel = createChannel(sid, &created);
        if (channel) {
            channel->setDocumentName(descriptor->getSyncObjectName());
            channel->setSid(sid);
            // One already cached follows its document, which tells only changes:
            // an entry read before one of them would set it back for good.
            if (created) {
                channel->setTypeInternal(descriptor->getType());
                channel->setAttributesInternal(descriptor->getAttributes());
                channel->setUniqueNameInternal(descriptor->getUniqueName());
                channel->setFriendlyNameInternal(descriptor->getFriendlyName());
                channel->setStateInternal(descriptor->getState());
                channel->setStateDateUpdatedInternal(descriptor->getStateDateUpdated());
            }
            // The entry is the conversation's, not the user's: a listed one keeps
            // the participation the user-conversations map gave it.
            const bool listed = findUserChannel(sid) == channel;
            channel->initialize(listed ? channel->getStatus() : descriptor->getStatus(), false);
        }
    } else {
        vrtLog(LogLevel::Info) << "channels: channel entry get failed";
        // An entry without a sid would address the conversations link itself.
        if (descriptor) answer = makeErrorResult(ZErrorInfo(kResultNoConversation, kResultNoConversation, kNoSidMessage));
    }
    auto range = pendingEntryRequests_.equal_range(id);
    std::vector<ChannelCallback> waiting;
    // Moved out and erased before anyone is answered. A caller that asks for the same id again
    // from its callback then starts a new request and does not join this one.
    for (auto it = range.first; it != range.second; ++it) waiting.push_back(std::move(it->second));
    pendingEntryRequests_.erase(range.first, range.second);
    const std::shared_ptr<IZMChannel> answered = channel;
    for (const auto& callback : waiting) {
        if (answer) {
            results_->postResultCopy(callback, *answer, answered);
        } else {
            // Without a result to pass on, the code is 102.
            results_->postResultCode(callback, kResultNotInitialized, answered);
        }
    }
}

// ---- creating ----

void ZMChannels::sendCreateConversationCommand(const std::shared_ptr<IZMChannelOptions>& options,
                                               ChannelCallback callback) {
    vrtLog(LogLevel::Info) << "channels: creating channel/conversation";
    auto client = client_.lock();
    if (!client || !options) return;
    const optional<int32_t> type = options->getType();
    CreateConversationCommand<ConversationInfo> command(client->getExecutor(), channelsLink_,
                                                        client->getCommandTimeout(), type, options->getUniqueName(),
                                                        options->getAttributes(), options->getFriendlyName());
    std::weak_ptr<IZNHttpTransport> transport = client->getTransport();
    // The chosen type travels with the callback, since the handling of the reply reads just the
    // sid and the document name from it.
    std::weak_ptr<ZMChannels> weak = shared_from_this();
    (void)command.execute(std::move(transport))
        .then([weak, type, callback = std::move(callback)](const CreateResult& result) {
            if (auto self = weak.lock()) self->onConversationCreated(result, type, callback);
        });
}

void ZMChannels::onConversationCreated(const CreateResult& result, const optional<int32_t>& type,
                                       const ChannelCallback& callback) {
    if (!result.isSuccessful()) {
        // The failed result is passed on as the error record, so the caller sees the service's own
        // code and message.
        results_->postErrorResult(callback, result, std::shared_ptr<IZMChannel>());
        return;
    }
    if (!result.value || result.value->sid.empty()) {
        // Without a sid the object would address the conversations link itself.
        vrtLog(LogLevel::Error) << "channels: created conversation names no sid";
        results_->postErrorResult(callback, ZErrorInfo(kResultNoConversation, kResultNoConversation, kNoSidMessage),
                                  std::shared_ptr<IZMChannel>());
        return;
    }
    const std::string sid = result.value->sid;
    auto channel = createChannel(sid);
    if (!channel) return;
    vrtLog(LogLevel::Info) << LogTag{channel->getLogContext()} << "channels: created {" << sid << "}";
    // Set before any initialize below, so the object knows its document and sid when it starts to
    // open.
    channel->setDocumentName(result.value->syncObjectName);
    channel->setSid(sid);
    // The chosen type holds until the document is read; without one the
    // object counts as private, as the service's default.
    if (type) channel->setTypeInternal(*type == kPublicType ? kPublicType : kPrivateType);
    // The service makes the creator a participant. Listed by the reply alone,
    // the conversation is joined until the map says otherwise: the map's add
    // may never come (lost with a connection after later events moved the
    // map past it), and the object's own default would leave it not
    // participating for good. Not under the API mutex: this reply runs inside
    // the command's future, which the API reaches while holding that mutex.
    // A map event that removed the conversation or gave it a status meanwhile
    // keeps its word.
    if (channel->getType() == kPrivateType && addCreatedChannel(sid, channel) && findUserChannel(sid) == channel &&
        channel->getStatus() == kStatusNotParticipating) {
        // Reached only if this reply listed the conversation itself, it is still listed and
        // nothing has given it a status. For a public one, or one the map has added already, the
        // status is left alone.
        channel->initialize(kStatusJoined, false);
    }
    // The caller is answered when the conversation's initialisation ends. This differs from
    // getChannel, which answers once the entry has arrived.
    channel->initialize(ZMChannelInternal::ChannelHandler(callback));
}

// ---- shutdown ----

void ZMChannels::deinitializeAll() {
    // Comes first: map events and replies that test for shutdown are ignored from here on, and the
    // conversations closed below are not taken for a finished synchronisation.
    machine_.setState(StateShutdown);
    {
        std::lock_guard<std::mutex> lock(typingMutex_);
        // Objects created after this point get no indicator, and those that exist keep their own
        // pointer.
        typingIndicator_.reset();
    }
    if (auto map = userChannelsMap()) {
        std::weak_ptr<IZMDataMapObserver> observer = std::static_pointer_cast<IZMDataMapObserver>(shared_from_this());
        // After the change of state, so an event that still slips through meets the shutdown test.
        map->removeObserver(observer);
    }
    const ZErrorInfo error(0, kResultShutdown, messaging::kShutdownInProgressMessage);
    auto drain = [&error](std::mutex& mutex, ChannelMap& channels) {
        ChannelMap taken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The container is emptied under its lock, and the conversations are told without it.
            // One that calls back, to leave the cache for instance, finds the lock free. The local
            // map keeps the objects alive until each has been told.
            taken.swap(channels);
        }
        for (auto& entry : taken) entry.second->onStateEvent(error);
    };
    vrtLog(LogLevel::Info) << "channels: deinitializing user channels";
    drain(userListMutex_, userList_);
    vrtLog(LogLevel::Info) << "channels: deinitializing channels cache";
    // The cache also holds conversations that were never listed, such as those opened through
    // getChannel. A listed one that is cached too gets the same event again here.
    drain(cacheMutex_, cache_);
    vrtLog(LogLevel::Info) << "channels: deinitialized";
}

}  // namespace qrx
