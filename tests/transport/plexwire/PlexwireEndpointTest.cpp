/*
 * Checks how the transport's configuration is turned into an endpoint, and how a refused
 * connection is classified. Each case fills a plain map, wraps it in a FakeConfiguration and
 * passes it to readPlexwireEndpoint, so an absent key and an empty value are tested apart. The url
 * tests also parse the result again, because the address has to survive a second reading. The last
 * test needs no configuration: it feeds status and code pairs straight to fatalErrorKind.
 */
#include "transport/plexwire/PlexwireEndpoint.h"

#include <gmock/gmock.h>

#include <map>
#include <ostream>
#include <string>

#include "foundation/ZUri.h"
#include "foundation/constants.h"
#include "tests/support/FakeConfiguration.h"

namespace qrx::plexwire {
namespace {

using qrx::testing::FakeConfiguration;

const std::string kDefault = transport_defaults::kDefaultHost;

// An address of nullopt means the key is left out of the configuration, while "" means it is set
// but empty. Both must lead to the default host.
struct UrlCase {
    optional<std::string> address;
    std::string url;
};

// GoogleTest finds this through argument lookup and uses it to print the parameter in test output,
// so it has to stay in the namespace of UrlCase.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.address.value_or("(absent)") << '"'; }

class EndpointUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(EndpointUrlTest, UsesOnlyHostAndPortOfTheAddress) {
    std::map<std::string, std::string> values;
    if (GetParam().address) values[config_keys::kPlexwireServiceAddr] = *GetParam().address;
    const std::string url = readPlexwireEndpoint(FakeConfiguration(values)).url;
    EXPECT_EQ(url, GetParam().url);
    // The transport parses it again: it must give back the host and port.
    const ZUri parsed(url);
    // An exact round trip needs the port to stay in the text even when it is 443, the usual one
    // for wss.
    EXPECT_EQ(parsed.toString(), url);
    EXPECT_EQ(parsed.path(), transport_defaults::kWebsocketPath);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EndpointUrlTest,
    ::testing::Values(UrlCase{"https://wire.example:8443", "wss://wire.example:8443/v3/wsconnect"},
                      UrlCase{"https://wire.example", "wss://wire.example:443/v3/wsconnect"},
                      UrlCase{"http://wire.example", "wss://wire.example:80/v3/wsconnect"},
                      // A scheme without a default port.
                      UrlCase{"wss://wire.example", "wss://wire.example:443/v3/wsconnect"},
                      UrlCase{"wss://wire.example:9000", "wss://wire.example:9000/v3/wsconnect"},
                      // Without a scheme the text is a path: no host.
                      UrlCase{"wire.example", "wss://" + kDefault + ":443/v3/wsconnect"},
                      UrlCase{"ftp://wire.example/some/path?q=1#f", "wss://wire.example:443/v3/wsconnect"},
                      UrlCase{"http://wire.example:8080/ignored", "wss://wire.example:8080/v3/wsconnect"},
                      // An IPv6 host keeps its brackets.
                      UrlCase{"wss://[::1]:8080/p", "wss://[::1]:8080/v3/wsconnect"},
                      UrlCase{"https://[2001:db8::7]", "wss://[2001:db8::7]:443/v3/wsconnect"},
                      UrlCase{std::nullopt, "wss://" + kDefault + ":443/v3/wsconnect"},
                      UrlCase{"", "wss://" + kDefault + ":443/v3/wsconnect"}));

// The match is on the whole text: another case, a trailing space or "1" leaves the proxy off, as
// does a missing key.
TEST(EndpointProxyTest, OnlyTheExactTextTrueTurnsTheProxyOn) {
    const std::vector<std::pair<optional<std::string>, bool>> cases = {
        {std::nullopt, false}, {"", false}, {"True", false}, {"TRUE", false},
        {"1", false},          {"true ", false}, {"true", true},
    };
    for (const auto& [value, expected] : cases) {
        std::map<std::string, std::string> values;
        if (value) values[config_keys::kPlexwireUseProxy] = *value;
        EXPECT_EQ(readPlexwireEndpoint(FakeConfiguration(values)).useProxy, expected) << value.value_or("(absent)");
    }
}

// Status 401 is a denial with code 0 as well as 123, but 308 is one only together with code 51232.
// That code alone is not enough: with status 500 the kind is 0.
TEST(FatalErrorKindTest, DenialsAreKind14) {
    struct Case {
        int32_t status;
        int32_t code;
        int kind;
    };
    for (const Case& c : {Case{401, 0, 14}, Case{401, 123, 14}, Case{410, 7, 14}, Case{308, 51232, 14},
                          Case{308, 51231, 0}, Case{308, 0, 0}, Case{500, 51232, 0}, Case{0, 0, 0}, Case{403, 0, 0}}) {
        EXPECT_EQ(fatalErrorKind(ZErrorInfo(c.status, c.code, "m")), c.kind) << c.status << "/" << c.code;
    }
}

}  // namespace
}  // namespace qrx::plexwire
