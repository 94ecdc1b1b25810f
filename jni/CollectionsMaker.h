#pragma once

#include "messaging/conversations/IZMCollectionsMaker.h"

namespace chat {

// What the bindings' messaging client builds its users, messages and
// participants with: the users registry and its users. A conversation's
// messages and participants are not made here yet, so its collections never
// report ready.
class CollectionsMaker : public qrx::IZMCollectionsMaker {
public:
    std::shared_ptr<qrx::IZMessage> makeMessage(ClientRef, Requester, Results, const qrx::ZUri&, int64_t) override {
        return nullptr;
    }
    std::shared_ptr<qrx::IZMessages> makeMessages(Factory, ClientRef, std::weak_ptr<qrx::ZMChannelInternal>,
                                                  const qrx::ZUri&, const qrx::ZUri&, Requester,
                                                  std::shared_ptr<qrx::ZMConsumptionHorizon>, Results,
                                                  const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<qrx::ZMMemberInternal> makeMember(ClientRef, Results, const qrx::ZUri&, const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<qrx::IZMMembers> makeMembers(Factory, ClientRef, std::weak_ptr<qrx::ZMChannelInternal>,
                                                 const qrx::ZUri&, Results, const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<qrx::IZMUser> makeUser(Factory factory, Results results, ClientRef client,
                                           const qrx::ZUri& userUri, const std::string& identity) override;
    std::shared_ptr<qrx::ZMUsersInternal> makeUsers(Factory factory, Results results, ClientRef client,
                                                    Requester requester, int32_t subscribedUsersLimit,
                                                    const qrx::ZUri& usersLink,
                                                    const std::string& myIdentity) override;
};

}  // namespace chat
