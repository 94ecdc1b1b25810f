/*
 * Drives a client built by createClient from its Java side and watches what reaches the C++ side,
 * and the other way round. The fixture's create() builds the client on a RecordingExecutor with a
 * given configuration and then takes hold of the matching FarEnd, through which a test raises
 * events or answers requests. Events arrive at an Observer that turns each callback into one line
 * of text, so a test can compare their content and order at once. Because delivery is
 * asynchronous, the tests wait for a number of calls before they compare.
 */
#include <gmock/gmock.h>

#include <map>

#include "tests/support/CallRecorder.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/makeBridgeClient.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/plexwire/INotificationObserver.h"
#include "transport/plexwire/NativePlexwireAdapter.h"

// The client's transport as createClient builds it, driven from the Java end.
namespace qrx::plexwire {
namespace {

using qrx::testing::FarEnd;
using qrx::testing::LogCapture;
using qrx::testing::RecordingExecutor;
using qrx::testing::ScopedLogger;
using ::testing::ElementsAre;

// The comma expression exists for its side effect: it registers the JVM environment during static
// initialization, before the tests run. The true only gives the constant a value.
const bool kEnvironment = (qrx::testing::addTransportJvmEnvironment(), true);

// Each callback becomes one string with its arguments, so a single ElementsAre checks both the
// order and the values.
class Observer : public INotificationObserver, public qrx::testing::CallRecorder {
public:
    void onConnected() override { record("connected"); }
    void onDisconnecting(const std::string& reason) override { record("disconnecting " + reason); }
    void onDisconnected(const std::string& reason) override { record("disconnected " + reason); }
    void onFatalError(const std::string& message, int kind) override {
        record("fatal " + message + " " + std::to_string(kind));
    }
    void onTargetedMessageReceived(const std::string& type, const std::shared_ptr<IZNPayload>& payload) override {
        // The size is passed along so that the text doesn't depend on a terminating zero in the
        // payload.
        record("targeted " + type + " " + std::string(payload->data(), payload->size()));
    }
};

class CreateClientTest : public ::testing::Test {
protected:
    // The fixture lets go of its client while the executor is still running and stops the executor
    // afterwards. For a test that never called create() the reset does nothing.
    ~CreateClientTest() override {
        client_.reset();
        executor_->stop();
    }

    void create(std::map<std::string, std::string> configuration) {
        client_ = qrx::testing::makeBridgeClient(
            executor_, std::make_shared<qrx::testing::FakeConfiguration>(std::move(configuration)));
        ASSERT_TRUE(client_);
        // Taken right after the client is built, so that it is the end belonging to this client.
        farEnd_.emplace(FarEnd::last());
    }

    std::shared_ptr<RecordingExecutor> executor_ = std::make_shared<RecordingExecutor>(4);
    std::shared_ptr<IClient> client_;
    std::optional<FarEnd> farEnd_;
};

TEST_F(CreateClientTest, WithoutAnExecutorThereIsNoClient) {
    LogCapture capture;
    ScopedLogger logger(0);
    // The only owner is a temporary that dies at the end of this statement, so the weak pointer
    // has already expired when createClient gets it.
    std::weak_ptr<AbstractExecutor> gone = std::make_shared<RecordingExecutor>(1);
    EXPECT_EQ(createClient(gone, AuthData{}, std::make_shared<qrx::testing::FakeConfiguration>(std::map<std::string, std::string>{}),
                           ClientMetadata{}),
              nullptr);
    EXPECT_TRUE(capture.waitFor("Client.Factory | Executor is destroyed. Returning nullptr."));
}

// The keys are written out here instead of using the constants, which pins their spelling. The
// path "/x" is dropped and port 8443 is kept.
TEST_F(CreateClientTest, TheWrapperGetsTheConfiguredAddressAndProxyFlag) {
    create({{"QRXPlexwireServiceAddr", "https://wire.example:8443/x"}, {"QRXPlexwireUseProxy", "true"}});
    EXPECT_EQ(farEnd_->url(), "wss://wire.example:8443/v3/wsconnect");
    EXPECT_TRUE(farEnd_->useProxy());
    // Two JNI references to one object may differ in value, so they are compared with IsSameObject
    // and not with ==.
    EXPECT_TRUE(qrx::testing::JvmEnvironment::env()->IsSameObject(
        std::static_pointer_cast<NativePlexwireAdapter>(client_)->nativeRef(), farEnd_->wrapper()));
}

TEST_F(CreateClientTest, AnEmptyAddressGivesTheDefaultHost) {
    create({{"QRXPlexwireServiceAddr", ""}});
    EXPECT_EQ(farEnd_->url(), "wss://wire.zelkor.com:443/v3/wsconnect");
    EXPECT_FALSE(farEnd_->useProxy());
}

TEST_F(CreateClientTest, JavaEventsReachTheClientsObservers) {
    create({});
    auto observer = std::make_shared<Observer>();
    client_->addObserver(observer);
    farEnd_->connected();
    farEnd_->fatalError(0, 401, 20104, "denied");
    farEnd_->targetedMessage("zelkor.type", R"({"a":1})");
    farEnd_->disconnected("bye");
    // Six calls come from five steps. Adding the observer reports the current state at once, as
    // "disconnected Unknown reason", and the one disconnect from Java yields both a disconnecting
    // and a disconnected call.
    ASSERT_TRUE(observer->waitForCalls(6));
    EXPECT_THAT(observer->calls(), ElementsAre("disconnected Unknown reason", "connected", "fatal denied 14",
                                               "targeted zelkor.type {\"a\":1}", "disconnecting bye",
                                               "disconnected bye"));
    // The error stays readable after the disconnect that followed it.
    auto last = client_->getLastError();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 401);
    EXPECT_EQ(last->code, 20104);
}

TEST_F(CreateClientTest, RequestsTravelThroughTheBridge) {
    create({});
    client_->addNotificationType("b.type");
    client_->addNotificationType("a.type");
    client_->connect();
    // The registrations are handed over before the connection is opened. They come out sorted,
    // although "b.type" was added first.
    EXPECT_THAT(farEnd_->calls(), ElementsAre("populateInitRegistrations", "connect"));
    EXPECT_THAT(farEnd_->registrations(), ElementsAre("a.type", "b.type"));

    auto request = makeHttpRequest(ZUri("https://svc.example/v1"), GET, {}, std::nullopt, nullptr);
    auto result = client_->sendRequest(request);
    // The reply needs the id the client gave the request, so the request is fetched from the far
    // end first. Calling result.get() before the reply would block.
    auto sent = farEnd_->nextRequest();
    ASSERT_TRUE(sent);
    farEnd_->reply(sent->requestId, 200, "reply body");
    const auto response = result.get();
    ASSERT_TRUE(response.isSuccessful());
    EXPECT_EQ(std::string(response.value->payload->data(), response.value->payload->size()), "reply body");
}

TEST_F(CreateClientTest, ATokenUpdateWhileConnectedTellsObserversAgain) {
    create({});
    auto observer = std::make_shared<Observer>();
    client_->addObserver(observer);
    farEnd_->connected();
    // Waiting for the first two calls makes sure that the third one is caused by the token update.
    ASSERT_TRUE(observer->waitForCalls(2));
    auto update = client_->updateToken("token-2");
    auto sent = farEnd_->nextTokenUpdate();
    ASSERT_TRUE(sent);
    // The update's future is completed by the far end, so this has to come before update.get().
    // The success then brings a second "connected" with no disconnect in between.
    ASSERT_TRUE(FarEnd::complete(sent->future, true, ""));
    EXPECT_TRUE(update.get().isSuccessful());
    ASSERT_TRUE(observer->waitForCalls(3));
    EXPECT_THAT(observer->calls(), ElementsAre("disconnected Unknown reason", "connected", "connected"));
}

}  // namespace
}  // namespace qrx::plexwire
