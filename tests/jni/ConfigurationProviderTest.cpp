/*
 * Checks how a region, a proxy flag, a command timeout and a set of properties become the text
 * settings that the client's core reads by key. Each test builds a provider through make() and
 * asks it for keys, where an absent key reads as nullopt. A region that is not a host label gives
 * no provider at all, so tests of accepted regions may dereference the result. Properties override
 * the derived values, apart from the two that would switch certificate checks off.
 */
#include <gmock/gmock.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ZUri.h"
#include "foundation/constants.h"
#include "jni/ConfigurationProvider.h"

namespace chat {
namespace {

namespace keys = qrx::config_keys;
using ::testing::Eq;
using ::testing::Optional;

// The default properties for make(), holding just the platform entry.
const ConfigurationProvider::Properties kFromCreation = {{qrx::config_keys::kPlatform, kAndroidPlatform}};

// The properties are taken by value, so moving them on leaves kFromCreation intact for the next
// test.
std::shared_ptr<qrx::IZDConfigurationProvider> make(const std::string& region, bool useProxy = false,
                                                    int32_t timeout = 0,
                                                    ConfigurationProvider::Properties properties = kFromCreation) {
    return ConfigurationProvider::create(region, useProxy, timeout, std::move(properties));
}

TEST(ConfigurationProviderTest, ARegionNamesEveryServiceHost) {
    auto provider = make("us1");
    ASSERT_NE(provider, nullptr);
    EXPECT_THAT(provider->get(keys::kChatServiceAddr), Optional(Eq("https://aim.us1.zelkor.com")));
    EXPECT_THAT(provider->get(keys::kPlexwireServiceAddr), Optional(Eq("https://wire.us1.zelkor.com")));
    EXPECT_THAT(provider->get(keys::kRegistrationServiceAddr),
                Optional(Eq("https://ers.us1.zelkor.com/v1/registrations")));
    EXPECT_THAT(provider->get(keys::kDataServiceAddr), Optional(Eq("https://tessel.us1.zelkor.com")));
    // Subscriptions and data share one address, so the two are compared with each other and not
    // spelled out twice.
    EXPECT_EQ(provider->get(keys::kSubscriptionServiceAddr), provider->get(keys::kDataServiceAddr));
    EXPECT_THAT(provider->get(keys::kActiveGrantProductId), Optional(Eq("vorta_relays")));
    EXPECT_THAT(provider->get(keys::kPlexwireUseProxy), Optional(Eq("false")));
    EXPECT_THAT(provider->get(qrx::config_keys::kPlatform), Optional(Eq("Android")));
}

// Takes the address apart as a reader of the region would: "ers.eu-west-2.zelkor.com" splits at
// the dots into "ers", "eu-west-2", "zelkor" and "com", and label 1 is the region.
TEST(ConfigurationProviderTest, TheRegionIsTheSecondLabelOfTheRegistrationHost) {
    const qrx::ZUri address(*make("eu-west-2")->get(keys::kRegistrationServiceAddr));
    EXPECT_EQ(address.path(), "/v1/registrations");
    ASSERT_TRUE(address.host());
    std::vector<std::string> labels;
    std::istringstream host(*address.host());
    for (std::string label; std::getline(host, label, '.');) labels.push_back(label);
    // Fatal, so that labels[1] is not read from a shorter list.
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[1], "eu-west-2");
}

TEST(ConfigurationProviderTest, AnEmptyRegionIsTheDefaultOne) {
    auto provider = make("");
    ASSERT_NE(provider, nullptr);
    EXPECT_THAT(provider->get(keys::kChatServiceAddr), Optional(Eq(qrx::messaging::kDefaultChatServiceAddr)));
    EXPECT_THAT(provider->get(keys::kPlexwireServiceAddr),
                Optional(Eq("https://" + qrx::transport_defaults::kDefaultHost)));
    EXPECT_THAT(provider->get(keys::kRegistrationServiceAddr), Optional(Eq("https://ers.zelkor.com/v1/registrations")));
    EXPECT_EQ(provider->get(keys::kSubscriptionServiceAddr), provider->get(keys::kDataServiceAddr));
}

struct TimeoutCase {
    int32_t timeout;
    // The text expected under both keys; nullopt means that neither key is stored.
    qrx::optional<std::string> stored;
};

class CommandTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

// One timeout feeds two settings, so both must agree: 1 is stored as "1" under each, while 0 and
// -5 leave both absent.
TEST_P(CommandTimeoutTest, IsStoredTwiceOnlyWhenPositive) {
    auto provider = make("us1", false, GetParam().timeout);
    EXPECT_EQ(provider->get(keys::kSessionCommandTimeout), GetParam().stored);
    EXPECT_EQ(provider->get(keys::kTesselMaxRetryPeriodMs), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, CommandTimeoutTest,
                         ::testing::Values(TimeoutCase{0, std::nullopt}, TimeoutCase{-5, std::nullopt},
                                           TimeoutCase{1, "1"}, TimeoutCase{20000, "20000"}));

// The flag is stored in both cases, so a false one reads as "false" and not as absent.
TEST(ConfigurationProviderTest, ProxyUseIsATruthText) {
    EXPECT_THAT(make("us1", true)->get(keys::kPlexwireUseProxy), Optional(Eq("true")));
    EXPECT_THAT(make("us1", false)->get(keys::kPlexwireUseProxy), Optional(Eq("false")));
}

// The proxy flag and a positive timeout are both set here, to show that neither brings in any of
// these other keys.
TEST(ConfigurationProviderTest, KeysNeverStoredReadAsAbsent) {
    auto provider = make("us1", true, 20000);
    for (const std::string& key :
         {keys::kTestsDisableCertificates, keys::kDisableCertificatePinning, keys::kProxySupport,
          keys::kMediaLoadingTimeoutMs, keys::kMediaActiveUploadRequestsLimit, keys::kTesselMaxPageSize,
          std::string("QRXNeverHeardOf")}) {
        EXPECT_EQ(provider->get(key), std::nullopt) << key;
    }
}

// Passes an ordinary override along with the two certificate switches: the address replaces the
// one derived from "us1", while the switches are dropped and read as absent.
TEST(ConfigurationProviderTest, PropertiesWinButCannotSwitchCertificateChecksOff) {
    auto provider = make("us1", false, 0,
                         {{keys::kTestsDisableCertificates, "true"},
                          {keys::kDisableCertificatePinning, "true"},
                          {keys::kChatServiceAddr, "https://aim.example.test"}});
    EXPECT_EQ(provider->get(keys::kTestsDisableCertificates), std::nullopt);
    EXPECT_EQ(provider->get(keys::kDisableCertificatePinning), std::nullopt);
    EXPECT_THAT(provider->get(keys::kChatServiceAddr), Optional(Eq("https://aim.example.test")));
    // Without the creation thread's entry the platform is the lower-case default.
    EXPECT_THAT(make("us1", false, 0, {})->get(qrx::config_keys::kPlatform), Optional(Eq("android")));
}

class RegionTest : public ::testing::TestWithParam<std::string> {};

// The region becomes part of the hosts that receive the token: only a host label passes.
TEST_P(RegionTest, ThatIsNoHostLabelGivesNoProvider) { EXPECT_EQ(make(GetParam()), nullptr); }

// The cases cover upper case, separators, a space, 64 characters and a hyphen at either end. The
// last one holds an embedded zero byte: the length 4 keeps the "1" behind it in the string, and
// the split literal stops the compiler from reading "\01" as one octal escape.
INSTANTIATE_TEST_SUITE_P(Refused, RegionTest,
                         ::testing::Values("US1", "a.b", "x/y", std::string(64, 'a'), "-us1", "us1-", "us 1",
                                           "evil.com/", "us1@host",
                                           std::string("us\0"
                                                       "1",
                                                       4)));

// The accepted edges: one letter, one digit, an inner hyphen and the full 63 characters.
TEST(ConfigurationProviderTest, AHostLabelOfUpTo63IsAccepted) {
    for (const std::string& region : {std::string("a"), std::string("0"), std::string("us-1"), std::string(63, 'z')}) {
        EXPECT_NE(make(region), nullptr) << region;
    }
}

}  // namespace
}  // namespace chat
