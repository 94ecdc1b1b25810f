/*
 * Takes one transport client through registration, connect, a fatal error, a token warning and a
 * disconnect, and checks what the Java listener hears and in what order. The bridge client gets a
 * PlexwireObserver built on context_. Events raised through farEnd_ should then arrive as calls in
 * clientRecord_, and state events also change context_->connectionState. Before each state is
 * read, the test waits for the running total of calls.
 */
#include <gmock/gmock.h>

#include <memory>
#include <optional>

#include "jni/ConfigurationProvider.h"
#include "jni/PlexwireObserver.h"
#include "tests/jni/ClientListenerFixture.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/makeBridgeClient.h"

// The transport's states as the Java client listener hears them: the real bridge
// made from the client's configuration, its Java end played by the stand-in.
namespace chat {
namespace {

using qrx::testing::FarEnd;

auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

class TransportStatesTest : public testing::ClientListenerFixture {
protected:
    void SetUp() override {
        ClientListenerFixture::SetUp();
        static bool registered = false;
        // SetUp runs for each test, but the static flag lets the natives be registered once per
        // process.
        if (!registered) qrx::testing::registerTransportNatives(env_);
        registered = true;
        transport_ =
            qrx::testing::makeBridgeClient(context_->executor, ConfigurationProvider::create("us1", true, 20000, {}));
        ASSERT_TRUE(transport_);
        // Fetched only after the client has been made, so the member is an optional that is filled
        // here.
        farEnd_.emplace(FarEnd::last());
    }

    void TearDown() override {
        // The client was built on context_->executor, so it goes before the base fixture is torn
        // down.
        transport_.reset();
        ClientListenerFixture::TearDown();
    }

    std::shared_ptr<qrx::plexwire::IClient> transport_;
    std::optional<FarEnd> farEnd_;
};

TEST_F(TransportStatesTest, TheTransportsEventsReachJavaInOrder) {
    EXPECT_EQ(farEnd_->url(), "wss://wire.us1.zelkor.com:443/v3/wsconnect");
    EXPECT_TRUE(farEnd_->useProxy());

    auto observer = std::make_shared<PlexwireObserver>(context_.get());
    // A start value other than kDisconnected, so that the check below can pass only if
    // registration itself wrote the state.
    context_->connectionState = connection_state::kConnecting;
    // Registration tells the current state, in line with the later events.
    transport_->addObserver(observer);
    ASSERT_TRUE(clientRecord_.waitForCalls(1));
    EXPECT_EQ(context_->connectionState.load(), connection_state::kDisconnected);

    farEnd_->connected();
    ASSERT_TRUE(clientRecord_.waitForCalls(2));
    EXPECT_EQ(context_->connectionState.load(), connection_state::kConnected);
    farEnd_->fatalError(0, 401, 20104, "denied");
    ASSERT_TRUE(clientRecord_.waitForCalls(3));
    EXPECT_EQ(context_->connectionState.load(), connection_state::kDenied);
    farEnd_->tokenAboutToExpire();
    farEnd_->disconnected("bye");
    // Three calls so far, one for the token, and two for the disconnect, which is heard as
    // CONNECTING and then DISCONNECTED: 3 + 1 + 2 = 6.
    ASSERT_TRUE(clientRecord_.waitForCalls(6));
    EXPECT_EQ(clientRecord_.calls(),
              "onConnectionStateChange(DISCONNECTED);onConnectionStateChange(CONNECTED);"
              "onConnectionStateChange(DENIED);onTokenAboutToExpire();onConnectionStateChange(CONNECTING);"
              "onConnectionStateChange(DISCONNECTED)");
    EXPECT_EQ(context_->connectionState.load(), connection_state::kDisconnected);
}

}  // namespace
}  // namespace chat
