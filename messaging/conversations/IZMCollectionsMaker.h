/*
 * Declares the contract for creating the message, participant and user objects of a conversation,
 * so that the creating class can be swapped without touching its callers. Each call receives its
 * collaborators as arguments and the interface keeps no state, so it asks for no order of calls.
 * The client is passed weakly, so a built object can hold the reference without keeping the client
 * alive, while the factory, requester and results executor are passed as shared owners.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ZUri.h"

namespace qrx {

class IZMObjectsFactory;
class IZMessage;
class IZMessages;
class IZMMembers;
class IZMUser;
class ZMChannelInternal;
class ZMClientInternal;
class ZMConsumptionHorizon;
class ZMHTTPRequesterInternal;
class ZMMemberInternal;
class ZMResultsExecutor;
class ZMUsersInternal;
class ZMessageInternal;

// Builds the messages, participants and users for the objects factory, which
// hands itself in where the built object makes further objects.
class IZMCollectionsMaker {
public:
    using ClientRef = std::weak_ptr<ZMClientInternal>;
    using Factory = std::shared_ptr<IZMObjectsFactory>;
    using Requester = std::shared_ptr<ZMHTTPRequesterInternal>;
    using Results = std::shared_ptr<ZMResultsExecutor>;

    // Receives no factory, so an implementation has nothing here through which the message could
    // create further objects.
    virtual std::shared_ptr<ZMessageInternal> makeMessage(ClientRef client, Requester requester, Results results,
                                                   const ZUri& messagesUri, int64_t index) = 0;
    // The two addresses are neighbours of the same type, so swapping messagesUri and
    // userChannelUri still compiles. The channel is passed weakly, which avoids an ownership cycle
    // when the channel holds the collection.
    virtual std::shared_ptr<IZMessages> makeMessages(Factory factory, ClientRef client,
                                                     std::weak_ptr<ZMChannelInternal> channel, const ZUri& messagesUri,
                                                     const ZUri& userChannelUri, Requester requester,
                                                     std::shared_ptr<ZMConsumptionHorizon> consumptionHorizon,
                                                     Results results, const std::string& logId) = 0;
    virtual std::shared_ptr<ZMMemberInternal> makeMember(ClientRef client, Results results, const ZUri& membersUri,
                                                         const std::string& identity) = 0;
    virtual std::shared_ptr<IZMMembers> makeMembers(Factory factory, ClientRef client,
                                                    std::weak_ptr<ZMChannelInternal> channel, const ZUri& membersUri,
                                                    Results results, const std::string& logId) = 0;
    // The user's address is the users link with the identity appended.
    virtual std::shared_ptr<IZMUser> makeUser(Factory factory, Results results, ClientRef client, const ZUri& userUri,
                                              const std::string& identity) = 0;
    virtual std::shared_ptr<ZMUsersInternal> makeUsers(Factory factory, Results results, ClientRef client,
                                                       Requester requester, int32_t subscribedUsersLimit,
                                                       const ZUri& usersLink, const std::string& myIdentity) = 0;
    // Virtual, so that deleting an implementation through this interface runs its own destructor.
    virtual ~IZMCollectionsMaker() = default;
};

}  // namespace qrx
