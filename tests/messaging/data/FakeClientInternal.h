/*
 * Gives code that needs a client one with null sub-objects, fixed timings and empty event
 * handlers, with no service behind it. Only fetchUser leaves a trace: it queues the request with
 * its callback, and a test inspects the queue and completes the request when it chooses.
 */
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "messaging/data/ZMClientInternal.h"

namespace qrx::testing {

// A client that does nothing but remember who asked it for a user. Its
// executor, transport and identity are whatever the test sets.
class FakeClientInternal : public ZMClientInternal {
public:
    // The fake never invokes the callback. Until the test does, the request stays pending, which
    // lets a test check the state in between.
    struct Fetch {
        std::string identity;
        std::string userInfoMapName;
        ZMCallback<std::shared_ptr<IZMUser>> callback;
    };

    // Requests are kept in call order, duplicates included. There is no lock, so read this only
    // when no other thread can be calling fetchUser.
    std::vector<Fetch> fetches;
    // Both pointers are weak and start empty, so the test must own the executor and transport for
    // as long as they are needed.
    std::weak_ptr<AbstractExecutor> executor;
    std::weak_ptr<plexwire::IClient> transport;
    std::string identity = "me";

    std::shared_ptr<IZMChannels> getChannels() override { return nullptr; }
    std::shared_ptr<IZMUsers> getUsers() override { return nullptr; }
    std::shared_ptr<IZMMediaSettings> getMediaSettings() override { return nullptr; }
    void shutdown() override {}
    void updateToken(const std::string&, ZMResultCallback) override {}
    // Returns a reference to the field, so a test that changes identity also changes what an
    // earlier caller sees through it.
    const std::string& getMyIdentity() override { return identity; }
    bool isReachabilityEnabled() override { return false; }
    void simulateCrash() override {}

    bool isShuttingDown() override { return false; }
    const std::weak_ptr<AbstractExecutor>& getExecutor() override { return executor; }
    std::shared_ptr<ZMChannelsInternal> getChannelsInternal() override { return nullptr; }
    std::shared_ptr<ZMUsersInternal> getUsersInternal() override { return nullptr; }
    std::shared_ptr<IZMConversationLimits> getConversationLimits() override { return nullptr; }
    std::chrono::milliseconds getCommandTimeout() override { return std::chrono::milliseconds(90000); }
    std::chrono::seconds getConsumptionReportInterval() override { return std::chrono::seconds(5); }
    std::weak_ptr<plexwire::IClient> getTransport() override { return transport; }
    void fetchUser(const std::string& identity, const std::string& userInfoMapName,
                   ZMCallback<std::shared_ptr<IZMUser>> callback) override {
        // The parameter hides the member of the same name: the entry holds the identity asked for,
        // not the client's own.
        fetches.push_back({identity, userInfoMapName, std::move(callback)});
    }

    // Events passed up to the client end in these empty bodies and are not recorded.
    void onClientSynchronization(ZMClientSynchronization) override {}
    void onUserUpdated(std::shared_ptr<IZMUser>, ZMUserUpdate) override {}
    void onChannelUpdated(std::shared_ptr<IZMChannel>, ZMChannelUpdate) override {}
    void onChannelAdded(std::shared_ptr<IZMChannel>) override {}
    void onChannelDeleted(std::shared_ptr<IZMChannel>) override {}
    void onMemberUpdated(std::shared_ptr<IZMember>, ZMMemberUpdate) override {}
    void onMemberAdded(std::shared_ptr<IZMember>) override {}
    void onMemberDeleted(std::shared_ptr<IZMember>) override {}
    void onMessageUpdated(std::shared_ptr<IZMessage>, ZMMessageUpdate) override {}
    void onMessageAdded(std::shared_ptr<IZMessage>) override {}
    void onMessageDeleted(std::shared_ptr<IZMessage>) override {}
    void onTypingStarted(std::shared_ptr<IZMChannel>, std::shared_ptr<IZMember>) override {}
    void onTypingEnded(std::shared_ptr<IZMChannel>, std::shared_ptr<IZMember>) override {}
    void onUserSubscribed(std::shared_ptr<IZMUser>) override {}
    void onUserUnsubscribed(std::shared_ptr<IZMUser>) override {}
    void onNotification(const std::string&, const std::shared_ptr<IZNPayload>&) override {}
};

}  // namespace qrx::testing
