/*
 * Creates the concrete messages, participants and users behind the interfaces that callers see, so
 * callers need not include the concrete classes. Each call makes a new object and keeps no record
 * of it, so avoiding duplicates and storing the result are up to the caller. Pointers taken by
 * value are moved on into the constructor, while addresses and identities are passed by reference.
 */
#include "messaging/messages/ZMCollectionsMaker.h"

#include <utility>

#include "messaging/messages/ZMMember.h"
#include "messaging/messages/ZMMembers.h"
#include "messaging/messages/ZMUser.h"
#include "messaging/messages/ZMessage.h"
#include "messaging/messages/ZMUsers.h"
#include "messaging/messages/ZMessages.h"

namespace qrx {

// The index is passed on as given and together with the address of the whole collection, not of a
// single message.
std::shared_ptr<ZMessageInternal> ZMCollectionsMaker::makeMessage(ClientRef client, Requester requester,
                                                                  Results results, const ZUri& messagesUri,
                                                                  int64_t index) {
    return std::make_shared<ZMessage>(std::move(client), std::move(requester), std::move(results), messagesUri, index);
}

// The factory is handed on so that the collection can have its own items made. The conversation
// comes as a weak pointer, so holding it does not keep the conversation alive.
std::shared_ptr<IZMessages> ZMCollectionsMaker::makeMessages(Factory factory, ClientRef client,
                                                             std::weak_ptr<ZMChannelInternal> channel,
                                                             const ZUri& messagesUri, const ZUri& /*userChannelUri*/,
                                                             Requester requester,
                                                             std::shared_ptr<ZMConsumptionHorizon> consumptionHorizon,
                                                             Results results, const std::string& logId) {
    return std::make_shared<ZMessages>(std::move(factory), std::move(client), std::move(channel), messagesUri,
                                       std::move(requester), std::move(consumptionHorizon), std::move(results), logId);
}

// A new participant has an empty JSON object as attributes and no conversation or users yet. Call
// storeChannel before remove, and storeUsers before the user lookups, or those answer with a
// failure. It must be owned by a shared pointer, because remove calls shared_from_this and
// setAttributes finds the participant again through a weak pointer.
std::shared_ptr<ZMMemberInternal> ZMCollectionsMaker::makeMember(ClientRef client, Results results,
                                                                 const ZUri& membersUri, const std::string& identity) {
    return std::make_shared<ZMMember>(std::move(client), std::move(results), membersUri, identity);
}

// A participant reaches this collection through its conversation, so the link back to the
// conversation is weak; a strong one could keep both alive for good.
std::shared_ptr<IZMMembers> ZMCollectionsMaker::makeMembers(Factory factory, ClientRef client,
                                                            std::weak_ptr<ZMChannelInternal> channel,
                                                            const ZUri& membersUri, Results results,
                                                            const std::string& logId) {
    return std::make_shared<ZMMembers>(std::move(factory), std::move(client), std::move(channel), membersUri,
                                       std::move(results), logId);
}

// Results come before the client here and in makeUsers, but after it in the other makers; keep
// each order in step with its constructor.
std::shared_ptr<IZMUser> ZMCollectionsMaker::makeUser(Factory factory, Results results, ClientRef client,
                                                      const ZUri& userUri, const std::string& identity) {
    return std::make_shared<ZMUser>(std::move(factory), std::move(results), std::move(client), userUri, identity);
}

// The limit on subscribed users is forwarded unchanged, and the identity is the client's own, not
// that of a user to look up.
std::shared_ptr<ZMUsersInternal> ZMCollectionsMaker::makeUsers(Factory factory, Results results, ClientRef client,
                                                               Requester requester, int32_t subscribedUsersLimit,
                                                               const ZUri& usersLink, const std::string& myIdentity) {
    return std::make_shared<ZMUsers>(std::move(factory), std::move(results), std::move(client), std::move(requester),
                                     subscribedUsersLimit, usersLink, myIdentity);
}

}  // namespace qrx
