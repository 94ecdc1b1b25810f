/*
 * Builds the messaging object graph around one sync client, one configuration provider and one
 * collections maker, all handed in at construction. Creation follows the types: a results executor
 * comes first, the HTTP requester takes it, and the conversations, users and messages take both.
 * The sync client is the one piece of state that changes later, so shutdown and the making of data
 * wrappers meet on its mutex. The factory must be owned by a shared_ptr, because it hands itself
 * on to objects that create more.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "messaging/data/IZMObjectsFactory.h"

namespace qrx {

// Declared only, since this header holds both types by pointer; code that calls their members
// needs the full definitions.
class IZMCollectionsMaker;
class IZSClient;

// Makes every messaging object over one sync client; the objects that make
// further objects receive the factory itself. Messages, participants and
// users come from the maker given at construction.
class ZMObjectsFactory final : public IZMObjectsFactory, public std::enable_shared_from_this<ZMObjectsFactory> {
public:
    // The instance has to be placed in a shared_ptr before any create call that passes the factory
    // on, as shared_from_this has no owner to share inside the constructor or on a stack object.
    ZMObjectsFactory(std::shared_ptr<IZSClient> syncClient,
                     std::shared_ptr<IZDConfigurationProvider> configurationProvider,
                     std::shared_ptr<IZMCollectionsMaker> maker);

    // Needs no lock: the pointer is const after construction and shutdown leaves it in place.
    std::shared_ptr<IZDConfigurationProvider> getConfigurationProvider() override { return configurationProvider_; }
    std::shared_ptr<ZMessageInternal> createMessage(ClientRef client, Requester requester, Results results,
                                             const ZUri& messagesUri, int64_t index) override;
    // The collection arrives as a weak reference, so a channel given it does not keep alive the
    // collection it belongs to and no ownership cycle starts here.
    std::shared_ptr<ZMChannelInternal> createChannel(ClientRef client, const ZUri& channelUri,
                                                     const ZUri& userChannelUri,
                                                     std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator,
                                                     Requester requester, std::weak_ptr<ZMChannelsInternal> channels,
                                                     Results results) override;
    std::shared_ptr<ZMMemberInternal> createMember(ClientRef client, Results results, const ZUri& membersUri,
                                           const std::string& identity) override;
    std::shared_ptr<IZMessages> createMessages(ClientRef client, std::weak_ptr<ZMChannelInternal> channel,
                                               const ZUri& messagesUri, const ZUri& userChannelUri,
                                               Requester requester,
                                               std::shared_ptr<ZMConsumptionHorizon> consumptionHorizon,
                                               Results results, const std::string& logId) override;
    std::shared_ptr<ZMChannelsInternal> createChannels(ClientRef client, const ZUri& channelsLink,
                                                       const ZUri& currentUserLink,
                                                       std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator,
                                                       Requester requester, Results results,
                                                       const std::string& logId) override;
    std::shared_ptr<IZMMembers> createMembers(ClientRef client, std::weak_ptr<ZMChannelInternal> channel,
                                              const ZUri& membersUri, Results results,
                                              const std::string& logId) override;
    // Executor and observer are both weak, so an owner can observe a document that it also holds
    // without a cycle through these arguments. The caller must keep the observer alive itself, or
    // the events have nobody to reach.
    std::shared_ptr<ZMDataDocument> createDataDocument(const std::string& uniqueName,
                                                       std::weak_ptr<AbstractExecutor> executor,
                                                       std::weak_ptr<IZMDataDocumentObserver> observer) override;
    std::shared_ptr<ZMDataList> createDataList(const std::string& uniqueName, std::weak_ptr<AbstractExecutor> executor,
                                               std::weak_ptr<IZMDataListObserver> observer) override;
    std::shared_ptr<ZMDataMap> createDataMap(const std::string& uniqueName, std::weak_ptr<AbstractExecutor> executor,
                                             std::weak_ptr<IZMDataMapObserver> observer) override;
    // Takes the client as a shared pointer, unlike the other create methods, which take a
    // ClientRef; the caller must therefore hold a live client when it calls.
    std::shared_ptr<ZMTypingIndicatorInternal> createTypingIndicator(std::shared_ptr<ZMClientInternal> client,
                                                                     std::weak_ptr<plexwire::IClient> transport,
                                                                     const ZUri& typingLink) override;
    std::shared_ptr<ZMConsumptionHorizon> createConsumptionHorizon(ClientRef client, const ZUri& userChannelUri,
                                                                   const std::string& channelSid, Results results,
                                                                   Requester requester) override;
    // The result is the Results argument that most other create methods ask for, so it is made
    // before them.
    Results createResultsExecutor(std::weak_ptr<AbstractExecutor> executor) override;
    std::shared_ptr<IZMUser> createUser(ClientRef client, Results results, const ZUri& usersLink,
                                        const std::string& identity) override;
    std::shared_ptr<ZMUsersInternal> createUsers(ClientRef client, Results results, Requester requester,
                                                 int32_t subscribedUsersLimit, const ZUri& usersLink,
                                                 const std::string& myIdentity) override;
    Requester createHTTPRequester(ClientRef client, std::weak_ptr<plexwire::IClient> transport,
                                  const ZUri& channelsLink, const ZUri& myChannelsLink, const ZUri& usersLink,
                                  const ZUri& messagesReceiptsLink, int32_t cacheIntervalSeconds,
                                  Results results) override;
    std::shared_ptr<IZMConversationLimits> createConversationLimits(const ClientConfiguration& configuration) override;
    std::shared_ptr<IZMConversationLimits> createConversationLimits() override;
    // Shuts the sync client down at once and lets it go; later data wrappers
    // get no sync client.
    void shutdown() override;

private:
    // Hands out a weak reference so that a wrapper cannot prolong the client's life past shutdown;
    // users must lock it and handle an empty result. It is not const because the mutex is not
    // mutable.
    std::weak_ptr<IZSClient> syncClient();

    // This pointer and the maker are const, so threads may read them without the mutex.
    const std::shared_ptr<IZDConfigurationProvider> configurationProvider_;
    const std::shared_ptr<IZMCollectionsMaker> maker_;
    std::mutex syncClientMutex_;  // shutdown clears it while wrappers are made
    // Read and written under syncClientMutex_ only: copying a shared_ptr while another thread
    // resets it is a data race.
    std::shared_ptr<IZSClient> syncClient_;
};

}  // namespace qrx
