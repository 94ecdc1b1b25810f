/*
 * Serves recently stored JSON objects and result pages by key until they age out. The public
 * getters and setters only choose a table and its log texts, and the find and store templates do
 * the work under the shared mutex. Each table pairs a map of live entries with a queue of store
 * times: find consults the map alone, while store first uses the queue to drop aged entries, then
 * writes to both.
 */
#include "messaging/data/ZMHTTPRequesterCache.h"

#include <chrono>

#include "commands/commandReplies.h"
#include "foundation/LogLevel.h"

namespace qrx {

// The age is cut to whole seconds before comparing: with a ttl of 5, an entry 4.9 seconds old
// counts as 4 and still lives, and at 5.0 it is expired.
bool ZMHTTPRequesterCacheItem::isExpired(int64_t nowNs) const {
    const int64_t elapsed = elapsedSeconds(nowNs);
    vrtLog(LogLevel::Debug) << "cache elapsed " << elapsed;
    return elapsed >= ttlSeconds_;
}

// Declared publicly in the class so that the constants below, outside any member, can name it.
struct ZMHTTPRequesterCache::KindTexts {
    const char* get;
    const char* found;
    const char* set;
};

namespace {

using Texts = ZMHTTPRequesterCache::KindTexts;
const Texts kPublicChannelTexts{"cache get for public channel ", "cache found ", "cache set for public channel "};
const Texts kUserChannelTexts{"cache get for user channel ", "cache found ", "cache set for user channel "};
const Texts kUserChannelListTexts{"cache get for user channel list ", "user channel list cache found ",
                                  "cache set for user channel list "};
const Texts kUserListTexts{"cache get for user list ", "cache found ", "cache set for user list "};
const Texts kUserTexts{"cache get for user ", "cache found ", "cache set for user "};
const Texts kDeliveryReceiptListTexts{"cache get for delivery receipt list ", "cache found ",
                                      "cache set for delivery receipt list "};

void logDebug(const char* text, const std::string& key) {
    vrtLog(LogLevel::Debug) << text << key;
}

}  // namespace

// With a ttl of 0 the age test would hold at once and nothing would ever be served, hence the
// lower bound. The clock is called unchecked on lookups and stores, so it must not be empty.
ZMHTTPRequesterCache::ZMHTTPRequesterCache(int32_t ttlSeconds, ZMMonotonicClock clock)
    : ttlSeconds_(ttlSeconds < 1 ? kDefaultTtlSeconds : ttlSeconds), clock_(std::move(clock)) {}

template <typename Entry>
std::shared_ptr<Entry> ZMHTTPRequesterCache::find(Table<Entry>& table, const std::string& key,
                                                  const KindTexts& texts) {
    logDebug(texts.get, key);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = table.entries.find(key);
    if (found == table.entries.end()) return nullptr;
    // Logged before the age check, so this text can appear for a lookup that still returns null.
    logDebug(texts.found, key);
    if (!found->second->isExpired(clock_())) return found->second;
    // Only the map entry goes; its queue record stays until a later store reaches it.
    table.entries.erase(found);
    return nullptr;
}

template <typename Entry, typename... Args>
void ZMHTTPRequesterCache::store(Table<Entry>& table, const std::string& key, const KindTexts& texts,
                                 Args&&... value) {
    logDebug(texts.set, key);
    std::lock_guard<std::mutex> lock(mutex_);
    // Read under the lock so that records join the queue in time order, which lets the loop stop
    // at the first young one.
    const int64_t now = clock_();
    // A record whose entry was replaced or erased since is only dropped.
    while (!table.stored.empty()) {
        const auto& [oldKey, storedNs] = table.stored.front();
        if (ZMHTTPRequesterCacheItem::elapsedSeconds(storedNs, now) < ttlSeconds_) break;
        const auto old = table.entries.find(oldKey);
        // If a key was stored at 0 s and again at 4 s, a store at 6 s with ttl 5 pops the first
        // record, but the times differ and the newer entry survives.
        if (old != table.entries.end() && old->second->createdNs() == storedNs) table.entries.erase(old);
        // Popped last because oldKey and storedNs refer into this front record.
        table.stored.pop_front();
    }
    // The entry and its record must carry the same time, since cleanup matches them by it. Readers
    // holding a replaced entry keep it alive through their own pointer.
    table.entries[key] = std::make_shared<Entry>(now, ttlSeconds_, std::forward<Args>(value)...);
    table.stored.emplace_back(key, now);
}

std::shared_ptr<ZMJson> ZMHTTPRequesterCache::getPublicChannel(const std::string& key) {
    const auto entry = find(publicChannels_, key, kPublicChannelTexts);
    // Null means a miss, an expired entry or a stored null alike.
    return entry ? entry->getJson() : nullptr;
}

std::shared_ptr<ZMJson> ZMHTTPRequesterCache::getUserChannel(const std::string& key) {
    const auto entry = find(userChannels_, key, kUserChannelTexts);
    return entry ? entry->getJson() : nullptr;
}

std::shared_ptr<ChannelPageInternal> ZMHTTPRequesterCache::getUserChannelList(const std::string& key) {
    return find(userChannelLists_, key, kUserChannelListTexts);
}

std::shared_ptr<UserPageInternal> ZMHTTPRequesterCache::getUserList(const std::string& key) {
    return find(userLists_, key, kUserListTexts);
}

std::shared_ptr<ZMJson> ZMHTTPRequesterCache::getUser(const std::string& key) {
    const auto entry = find(users_, key, kUserTexts);
    return entry ? entry->getJson() : nullptr;
}

std::shared_ptr<ReceiptPageInternal> ZMHTTPRequesterCache::getDeliveryReceiptList(const std::string& key) {
    return find(deliveryReceiptLists_, key, kDeliveryReceiptListTexts);
}

void ZMHTTPRequesterCache::setPublicChannel(const std::string& key, std::shared_ptr<ZMJson> json) {
    store(publicChannels_, key, kPublicChannelTexts, std::move(json));
}

void ZMHTTPRequesterCache::setUserChannel(const std::string& key, std::shared_ptr<ZMJson> json) {
    store(userChannels_, key, kUserChannelTexts, std::move(json));
}

void ZMHTTPRequesterCache::setUserChannelList(const std::string& key, const std::string& nextToken,
                                              const ChannelList& items) {
    // The entry keeps its own copy of the list, so later changes to the caller's list don't reach
    // it.
    store(userChannelLists_, key, kUserChannelListTexts, nextToken, items);
}

void ZMHTTPRequesterCache::setUserList(const std::string& key, const std::string& nextToken, const UserList& items) {
    store(userLists_, key, kUserListTexts, nextToken, items);
}

void ZMHTTPRequesterCache::setUser(const std::string& key, std::shared_ptr<ZMJson> json) {
    store(users_, key, kUserTexts, std::move(json));
}

void ZMHTTPRequesterCache::setDeliveryReceiptList(const std::string& key, const std::string& nextToken,
                                                  const ReceiptList& items) {
    store(deliveryReceiptLists_, key, kDeliveryReceiptListTexts, nextToken, items);
}

std::size_t ZMHTTPRequesterCache::size() const {
    // One lock spans all the tables, so the sum is a single consistent moment.
    std::lock_guard<std::mutex> lock(mutex_);
    return publicChannels_.entries.size() + userChannels_.entries.size() + userChannelLists_.entries.size() +
           userLists_.entries.size() + users_.entries.size() + deliveryReceiptLists_.entries.size();
}

}  // namespace qrx
