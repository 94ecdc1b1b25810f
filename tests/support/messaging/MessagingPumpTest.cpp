// The simulated messaging service behind the real transport bridge: the
// library's commands go out as frames through the Java wrapper stand-in, the
// pump hands them to the service, whose checks fail the test when a request is
// malformed, and its answers come back as reply frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "commands/ClientConfigurationCommand.h"
#include "commands/EditUserCommand.h"
#include "commands/UserInfo.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/messaging/MessagingService.h"
#include "tests/support/plexwire/FarEnd.h"
#include "tests/support/plexwire/FarEndPump.h"
#include "tests/support/plexwire/makeBridgeClient.h"

namespace qrx::testing {
namespace {

const bool kEnvironment = (addTransportJvmEnvironment(), true);

TEST(MessagingPumpTest, ConfigurationAndAnEditTravelTheBridgeToTheService) {
    auto executor = std::make_shared<RecordingExecutor>(4);
    std::shared_ptr<plexwire::IClient> transport = makeBridgeClient(executor);
    ASSERT_TRUE(transport);
    FarEnd farEnd = FarEnd::last();
    transport->connect();

    auto service = std::make_shared<MessagingService>(std::make_shared<TesselService>());
    auto pump = std::make_unique<FarEndPump>(farEnd, service, executor);
    farEnd.connected();

    const std::string address = service->settings().address;
    ClientConfigurationCommand configuration(executor, ZUri(address), std::chrono::milliseconds(90000));
    ResultWaiter<ClientConfigurationCommand::Result> configured(configuration.execute(transport));
    ASSERT_TRUE(configured.wait());
    ASSERT_TRUE(configured.wait()->isSuccessful()) << configured.wait()->message;
    EXPECT_EQ(configured.wait()->value->identity, "me");
    EXPECT_EQ(service->getCount(address + "/Client/v2/Configuration"), 1u);

    ZUri userUrl = configured.wait()->value->usersLink;
    userUrl.appendPathSegment("me");
    EditUserCommand<UserInfo> edit(executor, userUrl, std::chrono::milliseconds(90000), std::string("Renamed"), {});
    ResultWaiter<EditUserCommand<UserInfo>::Result> edited(edit.execute(transport));
    ASSERT_TRUE(edited.wait());
    EXPECT_TRUE(edited.wait()->isSuccessful()) << edited.wait()->message;

    pump.reset();
    transport.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx::testing
