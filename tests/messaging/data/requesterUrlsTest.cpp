#include "messaging/data/requesterUrls.h"

#include <gtest/gtest.h>

#include <string>

namespace qrx {
namespace {

using namespace requester_urls;

const ZUri kConversations("https://m.example.com/v1/Conversations");
const ZUri kMine("https://m.example.com/v1/Me/Conversations");
const ZUri kUsers("https://m.example.com/v1/Users");
const ZMReceiptsPattern kReceipts(ZUri("https://m.example.com/v1/Conversations/%s/Messages/%s/Receipts"));

TEST(requesterUrlsTest, EachReadHasItsAddress) {
    struct Case {
        const char* what;
        ZUri url;
        const char* expected;
    };
    const Case cases[] = {
        {"public conversation", entryUrl(kConversations, "CH1"), "https://m.example.com/v1/Conversations/CH1"},
        {"conversation id ..", entryUrl(kMine, ".."), "https://m.example.com/v1/Me/Conversations/%2E%2E"},
        {"identity ..", entryUrl(kUsers, ".."), "https://m.example.com/v1/Users/%2E%2E"},
        {"identity with reserved characters", entryUrl(kUsers, "a/b?c#d"),
         "https://m.example.com/v1/Users/a%2Fb%3Fc%23d"},
        {"first page of the user's conversations", userChannelListUrl(kMine, ""),
         "https://m.example.com/v1/Me/Conversations?PageSize=100"},
        {"later page of the user's conversations", userChannelListUrl(kMine, "T&2"),
         "https://m.example.com/v1/Me/Conversations?PageSize=100&PageToken=T%262"},
        {"users, no token, no sid", userListUrl(kUsers, "", ""), "https://m.example.com/v1/Users"},
        {"users of a conversation", userListUrl(kUsers, "", "CH1"),
         "https://m.example.com/v1/Users?ConversationSid=CH1"},
        {"later page of users", userListUrl(kUsers, "T2", "CH1"),
         "https://m.example.com/v1/Users?PageToken=T2&ConversationSid=CH1"},
        {"receipts", kReceipts.url("T2", "CH1", "IM1"),
         "https://m.example.com/v1/Conversations/CH1/Messages/IM1/Receipts?PageToken=T2"},
        {"receipts, first page", kReceipts.url("", "CH1", "IM1"),
         "https://m.example.com/v1/Conversations/CH1/Messages/IM1/Receipts"},
        {"receipts, dot and reserved sids", kReceipts.url("", "..", "a/%s"),
         "https://m.example.com/v1/Conversations/%2E%2E/Messages/a%2F%25s/Receipts"},
        {"receipts pattern without a path", ZMReceiptsPattern(ZUri("https://r.example.com?x=1")).url("T", "C", "M"),
         "https://r.example.com?x=1&PageToken=T"},
        {"receipts pattern keeps its query", ZMReceiptsPattern(ZUri("https://r.example.com/%s/%s?v=1")).url("", "C", "M"),
         "https://r.example.com/C/M?v=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.url.toString(), c.expected) << c.what;
}

TEST(requesterUrlsTest, OnlyAPathWithTwoTextConversionsIsAReceiptsPattern) {
    struct Case {
        const char* pattern;
        bool usable;
    };
    const Case cases[] = {
        {"https://m.example.com/c/%s/m/%s", true},
        {"https://m.example.com", true},  // no path: used as it is
        {"https://m.example.com/c/%s/m", false},
        {"https://m.example.com/c/%s/m/%s/%s", false},
        {"https://m.example.com/c/%d/m/%s", false},
        {"https://m.example.com/c/%s/m/%s/%n", false},
        {"https://m.example.com/c/%s/m/%s%%", false},
        {"https://m.example.com/c/%20/%s/%s", false},
        {"https://m.example.com/c/%s/m/%s%", false},
        {"https://m.example.com/c/%.9999s/m/%s", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZMReceiptsPattern(ZUri(c.pattern)).usable(), c.usable) << c.pattern;
}

TEST(requesterUrlsTest, ALoggedAddressHasNoUserInformation) {
    EXPECT_EQ(loggable(ZUri("https://user:secret@m.example.com:8443/v1/Users?a=b#f")),
              "https://m.example.com:8443/v1/Users?a=b#f");
    EXPECT_EQ(loggable(ZUri("https://m.example.com/v1/%s/%s")), "https://m.example.com/v1/%s/%s");
    // The address itself keeps it.
    EXPECT_EQ(ZMReceiptsPattern(ZUri("https://u:p@m.example.com/%s/%s")).url("", "C", "M").toString(),
              "https://u:p@m.example.com/C/M");
}

}  // namespace
}  // namespace qrx
