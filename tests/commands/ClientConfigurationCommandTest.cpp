/*
 * Checks that the configuration command turns a service address into a plain GET of the
 * configuration path, with no headers, no body and the given timeout.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "commands/ClientConfigurationCommand.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {
namespace {

TEST(ClientConfigurationCommandTest, GetsTheConfigurationPathBelowTheServiceAddress) {
    struct Case {
        const char* service;
        const char* expected;
    };
    // The path is appended below the given one: a closing slash is not doubled, and /base/ or a
    // port with /v is kept, where resolving an absolute path against the address would drop the
    // base path.
    for (const Case c :
         {Case{"https://aim.zelkor.com", "https://aim.zelkor.com/Client/v2/Configuration"},
          Case{"https://aim.zelkor.com/", "https://aim.zelkor.com/Client/v2/Configuration"},
          Case{"https://aim.zelkor.com/base/", "https://aim.zelkor.com/base/Client/v2/Configuration"},
          Case{"https://aim.zelkor.com:8443/v", "https://aim.zelkor.com:8443/v/Client/v2/Configuration"}}) {
        SCOPED_TRACE(c.service);
        ClientConfigurationCommand command({}, ZUri(c.service), std::chrono::milliseconds(4321));
        EXPECT_EQ(command.commandName(), "Get Client Configuration");
        auto request = command.createRequest();
        EXPECT_EQ(request->url().toString(), c.expected);
        EXPECT_EQ(request->method(), ZNHttpMethod::GET);
        EXPECT_TRUE(request->headers().empty());
        EXPECT_EQ(request->timeout(), optional<std::chrono::milliseconds>(std::chrono::milliseconds(4321)));
        EXPECT_EQ(request->inputStream().size(), 0);
    }
}

}  // namespace
}  // namespace qrx
