#pragma once

// The assembled client over the real transport bridge: its requests go out as
// frames through the Java wrapper stand-in, the pump hands them to the
// simulated messaging and Tessel services, and their answers come back as
// frames. For tests in a Java VM with the transport's natives registered.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "foundation/constants.h"
#include "messaging/client/ZMClient.h"
#include "messaging/conversations/IZMCollectionsMaker.h"
#include "messaging/messages/createMessagingClient.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/support/CallRecorder.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/FarEndPump.h"
#include "tests/support/plexwire/makeBridgeClient.h"
#include "tests/support/tessel/ServicesByHost.h"
#include "tests/support/tessel/TesselService.h"

namespace qrx::testing {

// The services exist from the start, so that the test adds its conversations
// before start(); a failure the messaging service sees fails the test.
class ClientOverServices {
public:
    ClientOverServices() {
        messaging->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
    }
    ClientOverServices(const ClientOverServices&) = delete;
    ClientOverServices& operator=(const ClientOverServices&) = delete;
    // The client goes before the pump that serves it, the transport after both.
    ~ClientOverServices() {
        client.reset();
        pump_.reset();
        transport_.reset();
        executor->stop();
    }

    // Connects the transport and signs the client in with "token-1"; `client`
    // stays null when the transport or the client could not be made.
    ::testing::AssertionResult start(std::shared_ptr<IZMCollectionsMaker> maker) {
        auto services = std::make_shared<ServicesByHost>(tessel);
        services->add(messaging->host(), messaging);
        auto configuration = std::make_shared<FakeConfiguration>(std::map<std::string, std::string>{
            {config_keys::kChatServiceAddr, messaging->settings().address},
            {config_keys::kDataServiceAddr, tessel->settings().address},
            {config_keys::kSubscriptionServiceAddr, "https://subscriptions.example.com"}});
        transport_ = makeBridgeClient(executor, configuration);
        if (!transport_) return ::testing::AssertionFailure() << "no transport";
        FarEnd farEnd = FarEnd::last();
        ZMClient::registerNotificationTypes(transport_);
        transport_->connect();
        pump_ = std::make_unique<FarEndPump>(farEnd, services, executor);
        farEnd.connected();

        auto push = std::make_shared<FakeNotificationClient>(std::make_shared<CallRecorder>());
        client = createMessagingClient(executor, "token-1", "test platform", listener, configuration, push, transport_,
                                       std::move(maker), nullptr);
        if (!client) return ::testing::AssertionFailure() << "no client";
        return ::testing::AssertionSuccess();
    }

    const std::shared_ptr<RecordingExecutor> executor = std::make_shared<RecordingExecutor>(4);
    const std::shared_ptr<TesselService> tessel = std::make_shared<TesselService>();
    const std::shared_ptr<MessagingService> messaging = std::make_shared<MessagingService>(tessel);
    const std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<ZMClient> client;

private:
    std::shared_ptr<plexwire::IClient> transport_;
    std::unique_ptr<FarEndPump> pump_;
};

}  // namespace qrx::testing
