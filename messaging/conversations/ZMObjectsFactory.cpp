/*
 * Creates the chat objects for the rest of the program. Channels, channel lists, horizons, typing
 * indicators, limits and the HTTP requester are built here, while messages, members and users go
 * through the collections maker. Several of them receive the factory itself, which must therefore
 * already be owned by a shared pointer. Data documents, lists and maps get a weak reference to the
 * sync client and are opened before they are returned. The sync client is guarded by a mutex,
 * because shutdown takes it away while other calls may be reading it.
 */
#include "messaging/conversations/ZMObjectsFactory.h"

#include <chrono>
#include <utility>

#include "commands/commandReplies.h"
#include "foundation/AbstractExecutor.h"
#include "foundation/timestamps.h"
#include "messaging/client/ZMTypingIndicator.h"
#include "messaging/conversations/IZMCollectionsMaker.h"
#include "messaging/conversations/ZMChannel.h"
#include "messaging/conversations/ZMChannels.h"
#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "messaging/conversations/ZMConversationLimits.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMDataDocument.h"
#include "messaging/data/ZMDataList.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMHTTPRequester.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "sync/core/IZSClient.h"
#include "transport/plexwire/IClient.h"

namespace qrx {
namespace {

// The executor's clock: the steady one, unless the executor keeps time of its
// own, as a simulation's does; the steady one again once the executor is gone.
ZMMonotonicClock executorClock(std::weak_ptr<AbstractExecutor> executor) {
    // The weak capture lets a clock outlive its executor without keeping it alive. The executor is
    // locked anew at each reading, so one clock can change its source during its life.
    return [executor = std::move(executor)] {
        const std::shared_ptr<AbstractExecutor> locked = executor.lock();
        if (!locked) return steadyClockNanoseconds();
        // Brings the executor's own unit to the nanoseconds of the steady clock: a reading of 1500
        // milliseconds becomes 1500000000.
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(locked->now()).count());
    };
}

}  // namespace

ZMObjectsFactory::ZMObjectsFactory(std::shared_ptr<IZSClient> syncClient,
                                   std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                                   std::shared_ptr<IZMCollectionsMaker> maker)
    : configurationProvider_(std::move(configurationProvider)),
      maker_(std::move(maker)),
      syncClient_(std::move(syncClient)) {}

// Gives a weak reference, so the objects built with it do not keep the sync client alive. After
// shutdown the reference is empty, and data objects can still be created but have no client to
// lock.
std::weak_ptr<IZSClient> ZMObjectsFactory::syncClient() {
    std::lock_guard<std::mutex> lock(syncClientMutex_);
    return syncClient_;
}

// The maker gets no factory here, unlike for the collections of messages and members.
std::shared_ptr<ZMessageInternal> ZMObjectsFactory::createMessage(ClientRef client, Requester requester, Results results,
                                                           const ZUri& messagesUri, int64_t index) {
    return maker_->makeMessage(std::move(client), std::move(requester), std::move(results), messagesUri, index);
}

std::shared_ptr<ZMChannelInternal> ZMObjectsFactory::createChannel(
    ClientRef client, const ZUri& channelUri, const ZUri& userChannelUri,
    std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator, Requester requester,
    std::weak_ptr<ZMChannelsInternal> channels, Results results) {
    // shared_from_this throws std::bad_weak_ptr when no shared pointer owns the factory, so a
    // factory on the stack, or one still in its constructor, cannot make channels. The same holds
    // for the other methods that pass it on.
    return std::make_shared<ZMChannel>(shared_from_this(), std::move(client), channelUri, userChannelUri,
                                       std::move(typingIndicator), std::move(requester), std::move(channels),
                                       std::move(results));
}

std::shared_ptr<ZMMemberInternal> ZMObjectsFactory::createMember(ClientRef client, Results results, const ZUri& membersUri,
                                                         const std::string& identity) {
    return maker_->makeMember(std::move(client), std::move(results), membersUri, identity);
}

// The horizon comes from the caller, who can get one from createConsumptionHorizon. The channel is
// passed weakly, so this call does not tie its lifetime to the collection.
std::shared_ptr<IZMessages> ZMObjectsFactory::createMessages(
    ClientRef client, std::weak_ptr<ZMChannelInternal> channel, const ZUri& messagesUri, const ZUri& userChannelUri,
    Requester requester, std::shared_ptr<ZMConsumptionHorizon> consumptionHorizon, Results results,
    const std::string& logId) {
    return maker_->makeMessages(shared_from_this(), std::move(client), std::move(channel), messagesUri,
                                userChannelUri, std::move(requester), std::move(consumptionHorizon),
                                std::move(results), logId);
}

std::shared_ptr<ZMChannelsInternal> ZMObjectsFactory::createChannels(
    ClientRef client, const ZUri& channelsLink, const ZUri& currentUserLink,
    std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator, Requester requester, Results results,
    const std::string& logId) {
    // The two links have the same type and are told apart by position alone: first the channels,
    // then the current user.
    return std::make_shared<ZMChannels>(shared_from_this(), std::move(client), channelsLink, currentUserLink,
                                        std::move(typingIndicator), std::move(requester), std::move(results), logId);
}

std::shared_ptr<IZMMembers> ZMObjectsFactory::createMembers(ClientRef client, std::weak_ptr<ZMChannelInternal> channel,
                                                            const ZUri& membersUri, Results results,
                                                            const std::string& logId) {
    return maker_->makeMembers(shared_from_this(), std::move(client), std::move(channel), membersUri,
                               std::move(results), logId);
}

std::shared_ptr<ZMDataDocument> ZMObjectsFactory::createDataDocument(const std::string& uniqueName,
                                                                     std::weak_ptr<AbstractExecutor> executor,
                                                                     std::weak_ptr<IZMDataDocumentObserver> observer) {
    auto document = std::make_shared<ZMDataDocument>(syncClient(), std::move(executor), std::move(observer));
    // The name is given on opening, whereas the list and the map take theirs in the constructor.
    // Opening follows make_shared, so the document already has an owner when it starts.
    document->open(uniqueName);
    return document;
}

std::shared_ptr<ZMDataList> ZMObjectsFactory::createDataList(const std::string& uniqueName,
                                                             std::weak_ptr<AbstractExecutor> executor,
                                                             std::weak_ptr<IZMDataListObserver> observer) {
    // Of the three data objects, the list is the one that also receives the configuration
    // provider.
    auto list = std::make_shared<ZMDataList>(uniqueName, syncClient(), std::move(executor), configurationProvider_,
                                             std::move(observer));
    list->open();
    return list;
}

std::shared_ptr<ZMDataMap> ZMObjectsFactory::createDataMap(const std::string& uniqueName,
                                                           std::weak_ptr<AbstractExecutor> executor,
                                                           std::weak_ptr<IZMDataMapObserver> observer) {
    auto map = std::make_shared<ZMDataMap>(uniqueName, syncClient(), std::move(executor), std::move(observer));
    map->open();
    return map;
}

// Returns null when the client is null or its executor is gone, so callers have to check the
// result.
std::shared_ptr<ZMTypingIndicatorInternal> ZMObjectsFactory::createTypingIndicator(
    std::shared_ptr<ZMClientInternal> client, std::weak_ptr<plexwire::IClient> transport, const ZUri& typingLink) {
    // Locked once and held, so the executor that passed the check is still there when the
    // indicator is constructed.
    auto executor = client ? client->getExecutor().lock() : nullptr;
    if (!executor) {
        ZLLogLine(logmodule::kChat, "", LogLevel::Warning) << "createTypingIndicator"
                                                           << " executor is null";
        return nullptr;
    }
    // Narrows the transport to its request interface. The temporary shared pointer ends with this
    // statement, leaving a weak reference; if the transport is already gone the reference is empty
    // and the indicator is created all the same.
    std::weak_ptr<IZNHttpTransport> requests = transport.lock();
    return std::make_shared<ZMTypingIndicator>(client, executor, requests, typingLink);
}

std::shared_ptr<ZMConsumptionHorizon> ZMObjectsFactory::createConsumptionHorizon(ClientRef client,
                                                                                 const ZUri& userChannelUri,
                                                                                 const std::string& channelSid,
                                                                                 Results results,
                                                                                 Requester requester) {
    // The horizon has to live in a shared pointer: its report replies find it again through
    // weak_from_this, which would otherwise be empty.
    return std::make_shared<ZMConsumptionHorizon>(std::move(client), userChannelUri, channelSid, std::move(results),
                                                  std::move(requester));
}

IZMObjectsFactory::Results ZMObjectsFactory::createResultsExecutor(std::weak_ptr<AbstractExecutor> executor) {
    return std::make_shared<ZMResultsExecutor>(std::move(executor));
}

std::shared_ptr<IZMUser> ZMObjectsFactory::createUser(ClientRef client, Results results, const ZUri& usersLink,
                                                      const std::string& identity) {
    // The user's own link is the users link with the identity as a further path segment: for the
    // identity user1, the segment user1 is added.
    return maker_->makeUser(shared_from_this(), std::move(results), std::move(client),
                            usersLink.withPathSegment(identity), identity);
}

std::shared_ptr<ZMUsersInternal> ZMObjectsFactory::createUsers(ClientRef client, Results results, Requester requester,
                                                               int32_t subscribedUsersLimit, const ZUri& usersLink,
                                                               const std::string& myIdentity) {
    // Here the users link is passed on unextended, as it stands for all users; createUser adds the
    // identity for a single one.
    return maker_->makeUsers(shared_from_this(), std::move(results), std::move(client), std::move(requester),
                             subscribedUsersLimit, usersLink, myIdentity);
}

IZMObjectsFactory::Requester ZMObjectsFactory::createHTTPRequester(ClientRef client,
                                                                   std::weak_ptr<plexwire::IClient> transport,
                                                                   const ZUri& channelsLink,
                                                                   const ZUri& myChannelsLink, const ZUri& usersLink,
                                                                   const ZUri& messagesReceiptsLink,
                                                                   int32_t cacheIntervalSeconds, Results results) {
    // The cache ages by the clock the results are delivered on.
    ZMMonotonicClock clock = results ? executorClock(results->executor()) : ZMMonotonicClock(steadyClockNanoseconds);
    // Filled by position. The four links share one type, so swapping two of them would compile
    // without complaint. The results pointer is moved away here, which is why the clock is taken
    // from it beforehand; with null results the steady clock is used.
    ZMHTTPRequesterConfig config{channelsLink,         myChannelsLink,     usersLink, messagesReceiptsLink,
                                 cacheIntervalSeconds, std::move(results), std::move(clock)};
    return std::make_shared<ZMHTTPRequester>(shared_from_this(), std::move(client), std::move(transport),
                                             std::move(config));
}

std::shared_ptr<IZMConversationLimits> ZMObjectsFactory::createConversationLimits(
    const ClientConfiguration& configuration) {
    // The configuration is copied into the limits, so it need not outlive them, and later changes
    // to it do not reach them.
    return std::make_shared<ZMConversationLimits>(configuration);
}

std::shared_ptr<IZMConversationLimits> ZMObjectsFactory::createConversationLimits() {
    return std::make_shared<ZMConversationLimits>();
}

// Can be called again: the first call takes the sync client, and a second finds null and does
// nothing.
void ZMObjectsFactory::shutdown() {
    std::shared_ptr<IZSClient> client;
    {
        std::lock_guard<std::mutex> lock(syncClientMutex_);
        // The local pointer keeps the client alive through its shutdown below, while syncClient()
        // already hands out empty references. Weak references given out earlier can still be
        // locked for as long as some owner remains.
        client = std::move(syncClient_);
        syncClient_.reset();
    }
    // Outside the lock: the sync client's shutdown may call back into its users.
    if (client) client->shutdown(0);
}

}  // namespace qrx
