#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/ZMJson.h"
#include "foundation/timestamps.h"
#include "messaging/data/ZMHTTPRequesterCacheInternal.h"

namespace qrx {

// Nanoseconds of a monotonic clock.
using ZMMonotonicClock = std::function<int64_t()>;

// What every entry keeps: when it was made and how long it lives.
class ZMHTTPRequesterCacheItem {
public:
    ZMHTTPRequesterCacheItem(int64_t createdNs, int32_t ttlSeconds) : createdNs_(createdNs), ttlSeconds_(ttlSeconds) {}
    virtual ~ZMHTTPRequesterCacheItem() = default;

    int64_t createdNs() const { return createdNs_; }
    // Whole seconds from a time to now, truncated.
    static int64_t elapsedSeconds(int64_t sinceNs, int64_t nowNs) { return (nowNs - sinceNs) / 1000000000; }
    int64_t elapsedSeconds(int64_t nowNs) const { return elapsedSeconds(createdNs_, nowNs); }
    // Expired once a whole ttl has passed; logs the elapsed seconds.
    bool isExpired(int64_t nowNs) const;

private:
    const int64_t createdNs_;
    const int32_t ttlSeconds_;
};

class ZMHTTPRequesterCacheJson : public ZMHTTPRequesterCacheItem {
public:
    ZMHTTPRequesterCacheJson(int64_t createdNs, int32_t ttlSeconds, std::shared_ptr<ZMJson> json)
        : ZMHTTPRequesterCacheItem(createdNs, ttlSeconds), json_(std::move(json)) {}
    virtual const std::shared_ptr<ZMJson>& getJson() const { return json_; }

private:
    const std::shared_ptr<ZMJson> json_;
};

template <typename Item>
class ZMHTTPRequesterCacheList : public ZMHTTPRequesterCacheListInternal<Item>, public ZMHTTPRequesterCacheItem {
public:
    ZMHTTPRequesterCacheList(int64_t createdNs, int32_t ttlSeconds, std::string nextToken, std::list<Item> items)
        : ZMHTTPRequesterCacheItem(createdNs, ttlSeconds), nextToken_(std::move(nextToken)), items_(std::move(items)) {}
    const std::string& getNextToken() const override { return nextToken_; }
    const std::list<Item>& getItems() const override { return items_; }

private:
    const std::string nextToken_;
    const std::list<Item> items_;
};

// Six independent tables under one mutex, every entry living ttl seconds.
// An expired entry goes when it is looked up, and the expired entries of a
// kind go when that kind is stored into, so that keys never asked again do
// not pile up.
class ZMHTTPRequesterCache final : public ZMHTTPRequesterCacheInternal {
public:
    static constexpr int32_t kDefaultTtlSeconds = 5;

    // A ttl below 1 becomes kDefaultTtlSeconds.
    explicit ZMHTTPRequesterCache(int32_t ttlSeconds, ZMMonotonicClock clock = steadyClockNanoseconds);

    std::shared_ptr<ZMJson> getPublicChannel(const std::string& key) override;
    std::shared_ptr<ZMJson> getUserChannel(const std::string& key) override;
    std::shared_ptr<ChannelPageInternal> getUserChannelList(const std::string& key) override;
    std::shared_ptr<UserPageInternal> getUserList(const std::string& key) override;
    std::shared_ptr<ZMJson> getUser(const std::string& key) override;
    std::shared_ptr<ReceiptPageInternal> getDeliveryReceiptList(const std::string& key) override;

    void setPublicChannel(const std::string& key, std::shared_ptr<ZMJson> json) override;
    void setUserChannel(const std::string& key, std::shared_ptr<ZMJson> json) override;
    void setUserChannelList(const std::string& key, const std::string& nextToken, const ChannelList& items) override;
    void setUserList(const std::string& key, const std::string& nextToken, const UserList& items) override;
    void setUser(const std::string& key, std::shared_ptr<ZMJson> json) override;
    void setDeliveryReceiptList(const std::string& key, const std::string& nextToken,
                                const ReceiptList& items) override;

    int32_t ttlSeconds() const { return ttlSeconds_; }
    // Entries held over all kinds, expired ones not yet dropped included.
    std::size_t size() const;

    struct KindTexts;

private:
    template <typename Entry>
    struct Table {
        Table() { entries.max_load_factor(1.0f); }
        std::unordered_map<std::string, std::shared_ptr<Entry>> entries;
        // Keys in the order stored, with the time of that store. Every entry
        // lives equally long, so the oldest are at the front.
        std::deque<std::pair<std::string, int64_t>> stored;
    };

    template <typename Entry>
    std::shared_ptr<Entry> find(Table<Entry>& table, const std::string& key, const KindTexts& texts);
    template <typename Entry, typename... Args>
    void store(Table<Entry>& table, const std::string& key, const KindTexts& texts, Args&&... value);

    using ChannelPage = ZMHTTPRequesterCacheList<std::shared_ptr<IZMChannelDescriptor>>;
    using UserPage = ZMHTTPRequesterCacheList<std::shared_ptr<IZMUserDescriptor>>;
    using ReceiptPage = ZMHTTPRequesterCacheList<std::shared_ptr<IZMDeliveryReceipt>>;

    Table<ZMHTTPRequesterCacheJson> publicChannels_;
    Table<ZMHTTPRequesterCacheJson> userChannels_;
    Table<ChannelPage> userChannelLists_;
    Table<UserPage> userLists_;
    Table<ZMHTTPRequesterCacheJson> users_;
    Table<ReceiptPage> deliveryReceiptLists_;
    mutable std::mutex mutex_;
    const int32_t ttlSeconds_;
    const ZMMonotonicClock clock_;
};

}  // namespace qrx
