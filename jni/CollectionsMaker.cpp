/*
 * Turns the core's factory calls for users into the concrete ZMUser and ZMUsers objects, handed
 * back as shared pointers to the interfaces the core works with. No state is kept here, so each
 * call makes a new object.
 */
#include "jni/CollectionsMaker.h"

#include "messaging/messages/ZMUser.h"
#include "messaging/messages/ZMUsers.h"

namespace chat {

std::shared_ptr<qrx::IZMUser> CollectionsMaker::makeUser(Factory factory, Results results, ClientRef client,
                                                         const qrx::ZUri& userUri, const std::string& identity) {
    return std::make_shared<qrx::ZMUser>(std::move(factory), std::move(results), std::move(client), userUri, identity);
}

std::shared_ptr<qrx::ZMUsersInternal> CollectionsMaker::makeUsers(Factory factory, Results results, ClientRef client,
                                                                  Requester requester, int32_t subscribedUsersLimit,
                                                                  const qrx::ZUri& usersLink,
                                                                  const std::string& myIdentity) {
    // The by-value handles are moved on, while the link and the identity stay references of the
    // caller.
    return std::make_shared<qrx::ZMUsers>(std::move(factory), std::move(results), std::move(client),
                                          std::move(requester), subscribedUsersLimit, usersLink, myIdentity);
}

}  // namespace chat
