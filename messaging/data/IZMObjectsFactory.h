/*
 * Declares the creation calls through which messaging objects obtain one another without knowing
 * the concrete classes. The argument types set the order: createResultsExecutor gives the Results
 * that createHTTPRequester takes, and both results then go into createChannels, createUsers and
 * createMessages. Clients and parents are passed as weak references in most calls, whereas the
 * requester and results executor are shared. Data wrappers are addressed by unique name and report
 * to an observer.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "foundation/IZDConfigurationProvider.h"
#include "foundation/ZUri.h"

namespace qrx {

namespace plexwire {
class IClient;
}

// Declarations suffice because the types appear here only in pointers and references. A caller
// that converts a returned pointer to a base interface, or calls through it, must include the full
// header.
struct ClientConfiguration;
class IZMConversationLimits;
class IZMDataDocumentObserver;
class IZMDataListObserver;
class IZMDataMapObserver;
class IZMessage;
class IZMessages;
class IZMMembers;
class IZMUser;
class ZMChannelInternal;
class ZMChannelsInternal;
class ZMClientInternal;
class ZMConsumptionHorizon;
class ZMDataDocument;
class ZMDataList;
class ZMDataMap;
class ZMHTTPRequesterInternal;
class ZMMemberInternal;
class ZMResultsExecutor;
class ZMTypingIndicatorInternal;
class ZMessageInternal;
class ZMUsersInternal;

// Makes every messaging object, so that the whole object graph shares one
// factory and one sync client. The objects come back as the interfaces their
// users call.
class IZMObjectsFactory {
public:
    using ClientRef = std::weak_ptr<ZMClientInternal>;
    using Requester = std::shared_ptr<ZMHTTPRequesterInternal>;
    using Results = std::shared_ptr<ZMResultsExecutor>;

    virtual std::shared_ptr<IZDConfigurationProvider> getConfigurationProvider() = 0;
    // Takes the address of the messages together with an index, so the caller does not build an
    // address for the single message.
    virtual std::shared_ptr<ZMessageInternal> createMessage(ClientRef client, Requester requester, Results results,
                                                            const ZUri& messagesUri, int64_t index) = 0;
    // Two addresses of the same type stand side by side, and swapping them still compiles; check
    // the order at each call.
    virtual std::shared_ptr<ZMChannelInternal> createChannel(
        ClientRef client, const ZUri& channelUri, const ZUri& userChannelUri,
        std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator, Requester requester,
        std::weak_ptr<ZMChannelsInternal> channels, Results results) = 0;
    virtual std::shared_ptr<ZMMemberInternal> createMember(ClientRef client, Results results,
                                                           const ZUri& membersUri, const std::string& identity) = 0;
    // Needs a consumption horizon, so createConsumptionHorizon runs first, with the same
    // userChannelUri for the same conversation.
    virtual std::shared_ptr<IZMessages> createMessages(ClientRef client, std::weak_ptr<ZMChannelInternal> channel,
                                                       const ZUri& messagesUri, const ZUri& userChannelUri,
                                                       Requester requester,
                                                       std::shared_ptr<ZMConsumptionHorizon> consumptionHorizon,
                                                       Results results, const std::string& logId) = 0;
    // The typing indicator may be empty here when it comes straight from createTypingIndicator,
    // which can return nothing.
    virtual std::shared_ptr<ZMChannelsInternal> createChannels(
        ClientRef client, const ZUri& channelsLink, const ZUri& currentUserLink,
        std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator, Requester requester, Results results,
        const std::string& logId) = 0;
    virtual std::shared_ptr<IZMMembers> createMembers(ClientRef client, std::weak_ptr<ZMChannelInternal> channel,
                                                      const ZUri& membersUri, Results results,
                                                      const std::string& logId) = 0;
    // A conversation's document name comes from ZMChannelDescriptorInternal::getSyncObjectName.
    // Success and failure of the open are told to the observer, not by the returned pointer.
    virtual std::shared_ptr<ZMDataDocument> createDataDocument(const std::string& uniqueName,
                                                               std::weak_ptr<AbstractExecutor> executor,
                                                               std::weak_ptr<IZMDataDocumentObserver> observer) = 0;
    // The list observer's methods have empty bodies, so a handler whose signature does not match
    // is silently never called; mark handlers override to have the compiler catch it.
    virtual std::shared_ptr<ZMDataList> createDataList(const std::string& uniqueName,
                                                       std::weak_ptr<AbstractExecutor> executor,
                                                       std::weak_ptr<IZMDataListObserver> observer) = 0;
    // Gives the concrete wrapper, while its observer receives the map as IZMDataMap. The map
    // starts closed: call open and wait for onObjectBound before reading or querying.
    virtual std::shared_ptr<ZMDataMap> createDataMap(const std::string& uniqueName,
                                                     std::weak_ptr<AbstractExecutor> executor,
                                                     std::weak_ptr<IZMDataMapObserver> observer) = 0;
    // Empty when the client's executor is gone.
    virtual std::shared_ptr<ZMTypingIndicatorInternal> createTypingIndicator(
        std::shared_ptr<ZMClientInternal> client, std::weak_ptr<plexwire::IClient> transport,
        const ZUri& typingLink) = 0;
    // Its result is passed on to createMessages. The conversation is named by a sid here, not by a
    // reference to the channel object.
    virtual std::shared_ptr<ZMConsumptionHorizon> createConsumptionHorizon(ClientRef client,
                                                                           const ZUri& userChannelUri,
                                                                           const std::string& channelSid,
                                                                           Results results,
                                                                           Requester requester) = 0;
    virtual Results createResultsExecutor(std::weak_ptr<AbstractExecutor> executor) = 0;
    virtual std::shared_ptr<IZMUser> createUser(ClientRef client, Results results, const ZUri& usersLink,
                                                const std::string& identity) = 0;
    virtual std::shared_ptr<ZMUsersInternal> createUsers(ClientRef client, Results results, Requester requester,
                                                         int32_t subscribedUsersLimit, const ZUri& usersLink,
                                                         const std::string& myIdentity) = 0;
    // Four addresses of one type follow each other, so a mix-up passes the compiler and shows only
    // in the requests. The Results argument must already exist, which puts createResultsExecutor
    // before this call.
    virtual Requester createHTTPRequester(ClientRef client, std::weak_ptr<plexwire::IClient> transport,
                                          const ZUri& channelsLink, const ZUri& myChannelsLink,
                                          const ZUri& usersLink, const ZUri& messagesReceiptsLink,
                                          int32_t cacheIntervalSeconds, Results results) = 0;
    // The configuration is passed by const reference and is not owned by the factory.
    virtual std::shared_ptr<IZMConversationLimits> createConversationLimits(
        const ClientConfiguration& configuration) = 0;
    // The defaults, for a client without a configuration.
    virtual std::shared_ptr<IZMConversationLimits> createConversationLimits() = 0;
    // Create the data wrappers that need the sync client before this call.
    virtual void shutdown() = 0;
    virtual ~IZMObjectsFactory() = default;
};

}  // namespace qrx
