#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/ZMJson.h"
#include "foundation/ZUri.h"
#include "messaging/data/IZMResult.h"
#include "messaging/data/ZMHTTPRequesterCache.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/httpRequestHolders.h"
#include "messaging/data/requesterUrls.h"
#include "transport/http/ZNHttpResponse.h"

namespace qrx {

namespace plexwire {
class IClient;
}

class IZMObjectsFactory;
class ZMClientInternal;

// The links and settings of the client configuration the requester reads with.
struct ZMHTTPRequesterConfig {
    ZUri publicChannelsUrl;        // "conversations"
    ZUri myChannelsUrl;            // "my_conversations"
    ZUri usersUrl;                 // "users"
    ZUri deliveryReceiptsPattern;  // "messages_receipts"
    int32_t cacheIntervalSeconds = 0;
    std::shared_ptr<ZMResultsExecutor> resultsExecutor;
    ZMMonotonicClock clock = steadyClockNanoseconds;
};

// Reads what no sync object holds with one GET per kind and key at a time:
// readers of a key that is already being read wait for that GET and are
// answered from it in the order they asked, and answers are cached for the
// cache interval. Every caller is answered once, on the results executor,
// never on its own stack; after shutdown reads are refused with 101 and late
// responses answer nobody.
class ZMHTTPRequester final : public ZMHTTPRequesterInternal, public std::enable_shared_from_this<ZMHTTPRequester> {
public:
    static constexpr int32_t kShuttingDownCode = 101;
    static constexpr int32_t kEmptyIdentityCode = 102;
    static constexpr char kEmptyIdentityMessage[] = "Cannot perform user request with empty identity";
    // A receipts link in any form but a path with two "%s" (and nothing else to convert).
    static constexpr int32_t kBadReceiptsPatternCode = 500;
    static constexpr char kBadReceiptsPatternMessage[] = "Invalid delivery receipts URL pattern";
    static constexpr int32_t kTransportFailureStatus = 500;
    static constexpr std::chrono::milliseconds kReadTimeout{60000};

    ZMHTTPRequester(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
                    std::weak_ptr<plexwire::IClient> transport, ZMHTTPRequesterConfig config);
    ~ZMHTTPRequester() override;

    void requestPublicChannelIntAttribute(const std::string& attribute, const std::string& channelSid,
                                          IntCallback callback) override;
    void requestUserChannelIntAttribute(const std::string& attribute, const std::string& channelSid,
                                        IntCallback callback) override;
    void requestPublicChannelEntry(const std::string& channelSid, ChannelCallback callback) override;
    void requestUserChannelList(const std::string& pageToken, ChannelPageCallback callback) override;
    void requestUserList(const std::string& pageToken, const std::string& channelSid,
                         UserPageCallback callback) override;
    void requestUser(const std::string& identity, UserCallback callback) override;
    void requestDeliveryReceiptList(const std::string& pageToken, const std::string& channelSid,
                                    const std::string& messageSid, ReceiptPageCallback callback) override;
    void updateChannelCache(const std::string& channelSid, optional<int32_t> unreadCount) override;
    void shutdown() override;

    // The result record of a response and its body; no response is a
    // transport failure.
    std::pair<std::shared_ptr<IZMResult>, std::shared_ptr<ZMJson>> resultFromResponse(
        const std::shared_ptr<ZNHttpResponse>& response) const;

    // The key of a page of a conversation's users or of a message's receipts:
    // one text per pair of token and sid, so that no two pairs share a page.
    static std::string pageKey(const std::string& pageToken, const std::string& sid);

    struct SendTexts;
    struct PageTexts;

private:
    // Callers waiting per key, in the order they came.
    template <typename Holder>
    class PendingTable {
    public:
        // True when the holder is the first of its key.
        bool addPendingRequest(const std::string& key, std::shared_ptr<Holder> holder);
        std::vector<std::shared_ptr<Holder>> takePendingRequests(const std::string& key);

    private:
        std::mutex mutex_;
        std::unordered_map<std::string, std::vector<std::shared_ptr<Holder>>> waiting_;
    };

    using ChannelList = ZMHTTPRequesterCacheInternal::ChannelList;
    using UserList = ZMHTTPRequesterCacheInternal::UserList;
    using ReceiptList = ZMHTTPRequesterCacheInternal::ReceiptList;
    using Respond = void (ZMHTTPRequester::*)(const std::string& key, const IZMResult& result,
                                              const std::shared_ptr<ZMJson>& body);

    void handlePublicChannelRequest(const std::string& sid, std::shared_ptr<IZMHTTPRequest> holder);
    void handleUserChannelRequest(const std::string& sid, std::shared_ptr<IZMHTTPRequest> holder);
    void handleUserChannelListRequest(const std::string& pageToken, std::shared_ptr<ZMHTTPListRequest> holder);
    void handleUserListRequest(const std::string& pageToken, const std::string& channelSid,
                               std::shared_ptr<ZMHTTPUserListRequest> holder);
    void handleUserRequest(const std::string& identity, std::shared_ptr<ZMHTTPUserRequest> holder);
    void handleDeliveryReceiptListRequest(const std::string& pageToken, const std::string& channelSid,
                                          const std::string& messageSid,
                                          std::shared_ptr<ZMHTTPDeliveryReceiptListRequest> holder);

    void handlePublicChannelResponse(const std::string& sid, const IZMResult& result,
                                     const std::shared_ptr<ZMJson>& body);
    void handleUserChannelResponse(const std::string& sid, const IZMResult& result,
                                   const std::shared_ptr<ZMJson>& body);
    void handleUserChannelListResponse(const std::string& pageToken, const IZMResult& result,
                                       const std::shared_ptr<ZMJson>& body);
    void handleUserListResponse(const std::string& key, const IZMResult& result, const std::shared_ptr<ZMJson>& body);
    void handleUserResponse(const std::string& identity, const IZMResult& result,
                            const std::shared_ptr<ZMJson>& body);
    void handleDeliveryReceiptListResponse(const std::string& key, const IZMResult& result,
                                           const std::shared_ptr<ZMJson>& body);

    // A refusal of a read before anything is looked up.
    struct Refusal {
        int32_t code;
        const char* message;
    };
    using StoreChannel = void (ZMHTTPRequesterCache::*)(const std::string& key, std::shared_ptr<ZMJson> json);

    // The path of every read once its key is known: refused after shutdown or
    // with its own refusal, answered from the cache, or sent.
    template <typename Holder, typename Lookup, typename Url>
    void read(PendingTable<Holder>& table, const std::string& key, std::shared_ptr<Holder> holder,
              const Refusal* refused, Lookup lookup, Url url, const SendTexts& texts, Respond respond);
    // Registers the holder and, when it is the first of its key, sends the GET.
    // Whatever becomes of the GET, its outcome reaches respond once.
    template <typename Holder>
    void send(PendingTable<Holder>& table, const std::string& key, std::shared_ptr<Holder> holder, const ZUri& url,
              const SendTexts& texts, Respond respond);
    // Answers every holder of the key with the same result and value.
    template <typename Holder, typename... Value>
    void completeAll(PendingTable<Holder>& table, const std::string& key, const IZMResult& result,
                     const Value&... value);
    // Reads a successful page, caches it and answers the key's holders.
    template <typename Item, typename Make, typename Store>
    void respondWithPage(PendingTable<IZMHTTPPageRequest<Item>>& table, const std::string& key,
                         const IZMResult& result, const std::shared_ptr<ZMJson>& body, const PageTexts& texts,
                         Make make, Store store);
    // Caches a successful conversation and answers the key's holders.
    void respondWithChannel(PendingTable<IZMHTTPRequest>& table, const std::string& sid, const IZMResult& result,
                            const std::shared_ptr<ZMJson>& body, StoreChannel store);
    bool skippedForShutdown(const char* prefix, const std::string& key, const char* suffix) const;

    const std::shared_ptr<IZMObjectsFactory> factory_;
    const std::weak_ptr<ZMClientInternal> client_;
    const std::weak_ptr<plexwire::IClient> transport_;
    PendingTable<IZMHTTPRequest> pendingPublicChannelRequests_;
    PendingTable<IZMHTTPRequest> pendingUserChannelRequests_;
    PendingTable<IZMHTTPListRequest> pendingUserChannelListRequests_;
    PendingTable<IZMHTTPUserListRequest> pendingUserListRequests_;
    PendingTable<IZMHTTPUserRequest> pendingUserRequests_;
    PendingTable<IZMHTTPDeliveryReceiptListRequest> pendingDeliveryReceiptListRequests_;
    const ZUri publicChannelsUrl_;
    const ZUri myChannelsUrl_;
    const ZUri usersUrl_;
    const ZMReceiptsPattern deliveryReceiptsPattern_;
    const std::shared_ptr<ZMHTTPRequesterCache> cache_;
    const std::shared_ptr<ZMResultsExecutor> results_;
    std::atomic<bool> shuttingDown_{false};
};

}  // namespace qrx
