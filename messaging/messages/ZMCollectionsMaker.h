/*
 * Declares the one place that ties the collection interfaces to their concrete classes. It
 * declares no fields of its own, so what an object needs arrives as arguments of the call that
 * makes it. Collections receive the factory as an argument and can use it to make their items
 * later.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "messaging/conversations/IZMCollectionsMaker.h"

namespace qrx {

// Builds the messages, participants and users of the assembled client.
class ZMCollectionsMaker : public IZMCollectionsMaker {
public:
    // Takes no factory, unlike the collections, and the address is that of the messages'
    // collection.
    std::shared_ptr<ZMessageInternal> makeMessage(ClientRef client, Requester requester, Results results,
                                                  const ZUri& messagesUri, int64_t index) override;
    // The participation address is the conversation's business, not the messages'.
    std::shared_ptr<IZMessages> makeMessages(Factory factory, ClientRef client, std::weak_ptr<ZMChannelInternal> channel,
                                             const ZUri& messagesUri, const ZUri& userChannelUri, Requester requester,
                                             std::shared_ptr<ZMConsumptionHorizon> consumptionHorizon, Results results,
                                             const std::string& logId) override;
    // Gets neither a conversation nor users; both are stored on the participant afterwards.
    std::shared_ptr<ZMMemberInternal> makeMember(ClientRef client, Results results, const ZUri& membersUri,
                                                 const std::string& identity) override;
    // Takes no requester, unlike makeMessages and makeUsers.
    std::shared_ptr<IZMMembers> makeMembers(Factory factory, ClientRef client, std::weak_ptr<ZMChannelInternal> channel,
                                            const ZUri& membersUri, Results results,
                                            const std::string& logId) override;
    // Returns the public interface, whereas a message or participant is returned by its internal
    // one.
    std::shared_ptr<IZMUser> makeUser(Factory factory, Results results, ClientRef client, const ZUri& userUri,
                                      const std::string& identity) override;
    // Returns the internal interface, which participants hold weakly for their user lookups.
    std::shared_ptr<ZMUsersInternal> makeUsers(Factory factory, Results results, ClientRef client, Requester requester,
                                               int32_t subscribedUsersLimit, const ZUri& usersLink,
                                               const std::string& myIdentity) override;
};

}  // namespace qrx
