/*
 * Answers reads of channels, users and delivery receipts from a cache or with an HTTP GET, and
 * lets simultaneous reads of one key share a GET. A request wraps its callback in a holder and
 * passes through its handle method into read, which refuses it, completes it from the cache or
 * gives it to send. There the holder is parked in the pending table of its kind until the response
 * handler fills the cache and completes the holders waiting under the key. After shutdown new
 * reads are refused and arriving replies are dropped.
 */
#include "messaging/data/ZMHTTPRequester.h"

#include "commands/commandReplies.h"
#include "foundation/LogLevel.h"
#include "foundation/ZLLogLine.h"
#include "foundation/constants.h"
#include "foundation/expected.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/ZMChannelDescriptor.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMDeliveryReceipt.h"
#include "messaging/data/ZMResult.h"
#include "messaging/data/ZMUserDescriptor.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNHttpRequest.h"
#include "transport/plexwire/IClient.h"

namespace qrx {

// What differs between the kinds of page, so that respondWithPage can serve them all: the body key
// of the item array and the form of the log line.
struct ZMHTTPRequester::PageTexts {
    std::string itemsKey;
    const char* sizeLine;
    bool withToken;  // in the size line
};

// Log fragments for one kind of GET, joined as sending and key, then as done, key,
// doneBeforeResult and the result. The pointers refer to string literals, so the copy kept for the
// reply stays valid.
struct ZMHTTPRequester::SendTexts {
    const char* sending;
    const char* done;
    const char* doneBeforeResult;
};

namespace {

using namespace requester_urls;
using Texts = ZMHTTPRequester::SendTexts;

const Texts kPublicChannelTexts{"sending GET request for public channel ", "public channel request done for ",
                                " with "};
const Texts kUserChannelTexts{"sending GET request for user channel ", "user channel request done for ", " with "};
// The slashes around the token make an empty one visible: the first page is logged as "done for
// token // with".
const Texts kUserChannelListTexts{"sending GET request for user channels list ",
                                  "user channel list request done for token /", "/ with "};
const Texts kUserListTexts{"sending GET request for user list ", "user list request done for ", " with "};
const Texts kUserTexts{"sending GET request for user ", "user request done for ", " with "};
const Texts kDeliveryReceiptListTexts{"sending GET request for delivery receipt list ",
                                      "delivery receipt list request done for ", " with "};

const char kSkipped[] = " skipped, client is shutting down.";
const std::string kNextToken = "next_token";
const std::string kMeta = "meta";
const std::string kCode = "code";
const std::string kMessage = "message";

const ZMHTTPRequester::PageTexts kChannelPageTexts{"conversations", "user channel list response for /", true};
const ZMHTTPRequester::PageTexts kUserPageTexts{"users", "user list response for /", true};
const ZMHTTPRequester::PageTexts kReceiptPageTexts{"delivery_receipts", "delivery receipt list response for /",
                                                   false};

ZLLogLine debugLine() { return vrtLog(LogLevel::Debug); }
ZLLogLine infoLine() { return vrtLog(LogLevel::Info); }

// The code serves as both status and error code, as a refused request has no HTTP status of its
// own.
std::shared_ptr<IZMResult> refusal(int32_t code, std::string message = {}) {
    return std::make_shared<ZMResult>(code, code, std::move(message));
}

// A holder answered with the kind's empty value: null, or an empty page.
template <typename Holder>
void completeEmpty(Holder& holder, const IZMResult& result, const ZMResultsExecutor& results) {
    holder.complete(result, nullptr, results);
}
// Page holders need this overload because their complete also takes a token and a list. It is
// chosen only when the argument has the interface type itself: for a derived holder the general
// template would match better, with no conversion to a base.
template <typename Item>
void completeEmpty(IZMHTTPPageRequest<Item>& holder, const IZMResult& result, const ZMResultsExecutor& results) {
    holder.complete(result, std::string(), {}, results);
}

// A holder answered from the cache: the value itself, or the cached page.
template <typename Holder, typename Value>
void completeCached(Holder& holder, const std::shared_ptr<Value>& value, const ZMResultsExecutor& results) {
    // A cached value is reported with a result made from 200, so a callback needs no separate case
    // for the cache.
    holder.complete(*makeResult(200), value, results);
}
// The lookup of a page kind gives a cache entry, not a value, so its token and items are taken
// apart here.
template <typename Item>
void completeCached(IZMHTTPPageRequest<Item>& holder,
                    const std::shared_ptr<ZMHTTPRequesterCacheListInternal<std::shared_ptr<Item>>>& page,
                    const ZMResultsExecutor& results) {
    holder.complete(*makeResult(200), page->getNextToken(), page->getItems(), results);
}

// The token of the next page: "next_token" of "meta", empty without it.
std::string nextTokenOf(const ZMJson& body) {
    // A body of {"meta":{"next_token":"abc"}} gives "abc".
    const std::shared_ptr<ZMJson> meta = body.getObject(kMeta);
    return meta ? meta->getString(kNextToken) : std::string();
}

}  // namespace

// Returns true only for the holder that finds the key empty, and its caller must then send the
// GET. Two reads of one key see sizes 1 and 2, so the second just waits. Adding and counting share
// one lock: otherwise both threads could add first, both see 2, and no GET would be sent.
template <typename Holder>
bool ZMHTTPRequester::PendingTable<Holder>::addPendingRequest(const std::string& key, std::shared_ptr<Holder> holder) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Holder>>& waiting = waiting_[key];
    waiting.push_back(std::move(holder));
    return waiting.size() == 1;
}

// Removes the key together with its holders in one locked step, so that no holder is taken twice
// and the next addPendingRequest for the key returns true again. The holders are returned instead
// of being completed here, which keeps callbacks from running under the mutex. An unknown key
// gives an empty vector.
template <typename Holder>
std::vector<std::shared_ptr<Holder>> ZMHTTPRequester::PendingTable<Holder>::takePendingRequests(
    const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = waiting_.find(key);
    if (found == waiting_.end()) return {};
    std::vector<std::shared_ptr<Holder>> taken = std::move(found->second);
    waiting_.erase(found);
    return taken;
}

ZMHTTPRequester::ZMHTTPRequester(std::shared_ptr<IZMObjectsFactory> factory, std::weak_ptr<ZMClientInternal> client,
                                 std::weak_ptr<plexwire::IClient> transport, ZMHTTPRequesterConfig config)
    : factory_(std::move(factory)),
      client_(std::move(client)),
      transport_(std::move(transport)),
      publicChannelsUrl_(std::move(config.publicChannelsUrl)),
      myChannelsUrl_(std::move(config.myChannelsUrl)),
      usersUrl_(std::move(config.usersUrl)),
      deliveryReceiptsPattern_(std::move(config.deliveryReceiptsPattern)),
      cache_(std::make_shared<ZMHTTPRequesterCache>(config.cacheIntervalSeconds, std::move(config.clock))),
      results_(std::move(config.resultsExecutor)) {
    // The links may carry credentials as user information; the log never does.
    debugLine() << "users URL: " << loggable(usersUrl_);
    debugLine() << "delivery receipts pattern: " << loggable(deliveryReceiptsPattern_.pattern());
    debugLine() << "public channels URL: " << loggable(publicChannelsUrl_);
    debugLine() << "my channels URL: " << loggable(myChannelsUrl_);
    // An unusable pattern does not stop the construction: it only makes
    // handleDeliveryReceiptListRequest refuse its reads, while the other kinds go on working.
    if (!deliveryReceiptsPattern_.usable()) {
        vrtLog(LogLevel::Error) << kBadReceiptsPatternMessage << ": " << loggable(deliveryReceiptsPattern_.pattern());
    }
}

ZMHTTPRequester::~ZMHTTPRequester() = default;

// The length in front shows where the token ends, so different pairs cannot give the same key.
// Token "ab" with sid "c" gives "2:abc", and token "a" with sid "bc" gives "1:abc"; without the
// length both would be "abc" and would share a GET and a cached page.
std::string ZMHTTPRequester::pageKey(const std::string& pageToken, const std::string& sid) {
    return std::to_string(pageToken.size()) + ":" + pageToken + sid;
}

// The attribute is kept in the holder and is not part of the key. Reads of different attributes of
// one channel, and requestPublicChannelEntry for it, therefore share one GET and one cached body.
void ZMHTTPRequester::requestPublicChannelIntAttribute(const std::string& attribute, const std::string& channelSid,
                                                       IntCallback callback) {
    debugLine() << "requesting int attribute " << attribute << " for public channel " << channelSid;
    handlePublicChannelRequest(channelSid, std::make_shared<ZMHTTPIntAttributeRequest>(attribute, std::move(callback)));
}

// User channels have their own pending table, cache calls and URL, so reading the same sid as a
// public channel is a separate GET.
void ZMHTTPRequester::requestUserChannelIntAttribute(const std::string& attribute, const std::string& channelSid,
                                                     IntCallback callback) {
    debugLine() << "requesting int attribute " << attribute << " for user channel " << channelSid;
    handleUserChannelRequest(channelSid, std::make_shared<ZMHTTPIntAttributeRequest>(attribute, std::move(callback)));
}

void ZMHTTPRequester::requestPublicChannelEntry(const std::string& channelSid, ChannelCallback callback) {
    debugLine() << "requesting entry for public channel " << channelSid;
    handlePublicChannelRequest(channelSid, std::make_shared<ZMHTTPListEntryRequest>(std::move(callback)));
}

void ZMHTTPRequester::requestUserChannelList(const std::string& pageToken, ChannelPageCallback callback) {
    debugLine() << "requesting user channel list with page token " << pageToken;
    handleUserChannelListRequest(pageToken, std::make_shared<ZMHTTPListRequest>(std::move(callback)));
}

void ZMHTTPRequester::requestUserList(const std::string& pageToken, const std::string& channelSid,
                                      UserPageCallback callback) {
    debugLine() << "requesting users list with page token " << pageToken << " for " << channelSid;
    handleUserListRequest(pageToken, channelSid, std::make_shared<ZMHTTPUserListRequest>(std::move(callback)));
}

void ZMHTTPRequester::requestUser(const std::string& identity, UserCallback callback) {
    debugLine() << "requesting user with " << identity;
    handleUserRequest(identity, std::make_shared<ZMHTTPUserRequest>(std::move(callback)));
}

void ZMHTTPRequester::requestDeliveryReceiptList(const std::string& pageToken, const std::string& channelSid,
                                                 const std::string& messageSid, ReceiptPageCallback callback) {
    debugLine() << "requesting delivery receipts list for message " << messageSid << " in channel " << channelSid;
    handleDeliveryReceiptListRequest(pageToken, channelSid, messageSid,
                                     std::make_shared<ZMHTTPDeliveryReceiptListRequest>(std::move(callback)));
}

void ZMHTTPRequester::updateChannelCache(const std::string& channelSid, optional<int32_t> unreadCount) {
    {
        ZLLogLine line = debugLine();
        line << "updating channel cache for " << channelSid << " to ";
        if (unreadCount) {
            line << *unreadCount;
        } else {
            line << "[nullopt]";
        }
    }
    // Only a channel that is already cached is updated. An entry created here would hold nothing
    // but the count, and later reads would take it for the whole channel.
    const std::shared_ptr<ZMJson> cached = cache_->getUserChannel(channelSid);
    if (!cached) return;
    if (unreadCount) {
        // The count is written through the pointer the cache gave out, without a new set call. A
        // missing count becomes JSON null, which keeps it distinct from a count of 0.
        cached->setInt(counter_keys::kUnreadMessagesCount, *unreadCount);
    } else {
        cached->setNull(counter_keys::kUnreadMessagesCount);
    }
}

// Only raises the flag: GETs under way are not cancelled. read tests it for new requests, and each
// response handler tests it before touching the cache or the holders.
void ZMHTTPRequester::shutdown() { shuttingDown_.store(true); }

void ZMHTTPRequester::handlePublicChannelRequest(const std::string& sid, std::shared_ptr<IZMHTTPRequest> holder) {
    debugLine() << "public channel request for " << sid;
    // The lambdas here and in the other handle methods may capture by reference, because read
    // calls them before it returns and does not keep them.
    read(
        pendingPublicChannelRequests_, sid, std::move(holder), nullptr, [&] { return cache_->getPublicChannel(sid); },
        [&] { return entryUrl(publicChannelsUrl_, sid); }, kPublicChannelTexts,
        &ZMHTTPRequester::handlePublicChannelResponse);
}

void ZMHTTPRequester::handleUserChannelRequest(const std::string& sid, std::shared_ptr<IZMHTTPRequest> holder) {
    debugLine() << "user channel request for " << sid;
    read(
        pendingUserChannelRequests_, sid, std::move(holder), nullptr, [&] { return cache_->getUserChannel(sid); },
        [&] { return entryUrl(myChannelsUrl_, sid); }, kUserChannelTexts, &ZMHTTPRequester::handleUserChannelResponse);
}

// The page token alone is the key, since the URL depends on nothing else that varies between
// calls.
void ZMHTTPRequester::handleUserChannelListRequest(const std::string& pageToken,
                                                   std::shared_ptr<ZMHTTPListRequest> holder) {
    debugLine() << "user channel list request for " << pageToken;
    // The holder is converted to its interface type first: read deduces Holder from both the table
    // and the pointer, and the two must agree. The same conversion appears for the other page
    // kinds and for users.
    read(
        pendingUserChannelListRequests_, pageToken, std::shared_ptr<IZMHTTPListRequest>(std::move(holder)), nullptr,
        [&] { return cache_->getUserChannelList(pageToken); },
        [&] { return userChannelListUrl(myChannelsUrl_, pageToken); }, kUserChannelListTexts,
        &ZMHTTPRequester::handleUserChannelListResponse);
}

void ZMHTTPRequester::handleUserListRequest(const std::string& pageToken, const std::string& channelSid,
                                            std::shared_ptr<ZMHTTPUserListRequest> holder) {
    // The key needs both parts, as the same token, such as the empty one of a first page, can be
    // used for several channels.
    const std::string key = pageKey(pageToken, channelSid);
    debugLine() << "user list request for " << pageToken << " channel " << channelSid << ", " << key;
    read(
        pendingUserListRequests_, key, std::shared_ptr<IZMHTTPUserListRequest>(std::move(holder)), nullptr,
        [&] { return cache_->getUserList(key); }, [&] { return userListUrl(usersUrl_, pageToken, channelSid); },
        kUserListTexts, &ZMHTTPRequester::handleUserListResponse);
}

void ZMHTTPRequester::handleUserRequest(const std::string& identity, std::shared_ptr<ZMHTTPUserRequest> holder) {
    static const Refusal kEmptyIdentity{kEmptyIdentityCode, kEmptyIdentityMessage};
    read(
        pendingUserRequests_, identity, std::shared_ptr<IZMHTTPUserRequest>(std::move(holder)),
        identity.empty() ? &kEmptyIdentity : nullptr,
        [&]() -> std::shared_ptr<IZMUserDescriptor> {
            // The cache keeps the JSON and not the descriptor, so each hit wraps the cached object
            // in a new ZMUserDescriptor. The lambda names its return type because its two returns
            // differ.
            const std::shared_ptr<ZMJson> cached = cache_->getUser(identity);
            if (!cached) return nullptr;
            return std::make_shared<ZMUserDescriptor>(cached, client_);
        },
        [&] { return entryUrl(usersUrl_, identity); }, kUserTexts, &ZMHTTPRequester::handleUserResponse);
}

void ZMHTTPRequester::handleDeliveryReceiptListRequest(const std::string& pageToken, const std::string& channelSid,
                                                       const std::string& messageSid,
                                                       std::shared_ptr<ZMHTTPDeliveryReceiptListRequest> holder) {
    static const Refusal kBadPattern{kBadReceiptsPatternCode, kBadReceiptsPatternMessage};
    // The key consists of the page token and the message sid. The channel sid goes only into the
    // URL and the log, so reads that differ in nothing else count as the same.
    const std::string key = pageKey(pageToken, messageSid);
    debugLine() << "delivery receipt list request for message " << messageSid << " in channel " << channelSid;
    read(
        pendingDeliveryReceiptListRequests_, key, std::shared_ptr<IZMHTTPDeliveryReceiptListRequest>(std::move(holder)),
        deliveryReceiptsPattern_.usable() ? nullptr : &kBadPattern, [&] { return cache_->getDeliveryReceiptList(key); },
        [&] { return deliveryReceiptsPattern_.url(pageToken, channelSid, messageSid); }, kDeliveryReceiptListTexts,
        &ZMHTTPRequester::handleDeliveryReceiptListResponse);
}

// Decides how a request is answered, in a fixed order: shutdown, the caller's refusal, the cache,
// then a GET. Shutdown comes first, so that not even a cached value is given out after it. A null
// refused means that the caller has no objection. url is called last and only on a cache miss, so
// a refused request never builds one, which matters for an unusable receipts pattern.
template <typename Holder, typename Lookup, typename Url>
void ZMHTTPRequester::read(PendingTable<Holder>& table, const std::string& key, std::shared_ptr<Holder> holder,
                           const Refusal* refused, Lookup lookup, Url url, const SendTexts& texts, Respond respond) {
    if (shuttingDown_.load()) return completeEmpty(*holder, *refusal(kShuttingDownCode), *results_);
    if (refused) return completeEmpty(*holder, *refusal(refused->code, refused->message), *results_);
    if (const auto cached = lookup()) return completeCached(*holder, cached, *results_);
    send(table, key, std::move(holder), url(), texts, respond);
}

// The holder is parked before anything is sent, so that even an immediate reply finds it in the
// table. respond is the response handler of the kind, and it must take the key out of the table
// again, or later reads of the key would wait without a GET.
template <typename Holder>
void ZMHTTPRequester::send(PendingTable<Holder>& table, const std::string& key, std::shared_ptr<Holder> holder,
                           const ZUri& url, const SendTexts& texts, Respond respond) {
    // A GET for the key is under way: it answers this holder too.
    if (!table.addPendingRequest(key, std::move(holder))) return;
    debugLine() << texts.sending << key;
    const std::weak_ptr<ZMHTTPRequester> weak = weak_from_this();
    // Holds the requester weakly, since the reply may come after its end; the reply is then
    // ignored. key and texts are copied because send has usually returned by that time.
    auto answer = [weak, key, texts, respond](const std::shared_ptr<ZNHttpResponse>& response) {
        const std::shared_ptr<ZMHTTPRequester> self = weak.lock();
        if (!self) return;
        const auto [result, body] = self->resultFromResponse(response);
        debugLine() << texts.done << key << texts.doneBeforeResult << *result;
        (self.get()->*respond)(key, *result, body);
    };
    const std::shared_ptr<plexwire::IClient> transport = transport_.lock();
    // Without a transport, or when the GET ends in an exception, the key's
    // holders are answered as a failed response and leave the table, so that
    // the next read of the key sends again.
    if (!transport) return answer(nullptr);
    const auto request = makeHttpRequest(url, ZNHttpMethod::GET, {}, kReadTimeout, nullptr);
    const auto sent = static_cast<IZNHttpTransport&>(*transport).sendRequest(request);
    // The reply is processed on the executor of the request's own future; results_ is only passed
    // on to the holders.
    sent.handoff(sent.state()->executor(),
                 [answer](const expected<IZNHttpTransport::HttpResult, std::exception_ptr>& outcome) {
                     answer(outcome.hasValue() ? outcome.value().value : nullptr);
                 });
}

// Turns a response into a result and, only for a success status with a non-empty payload, the
// parsed body. A body that is not null therefore implies a success status, while a success may
// still come without a body.
std::pair<std::shared_ptr<IZMResult>, std::shared_ptr<ZMJson>> ZMHTTPRequester::resultFromResponse(
    const std::shared_ptr<ZNHttpResponse>& response) const {
    // A null response means that no reply was received. The error is then the transport's last
    // one, if the transport still exists and has one, or else code 0 with an empty message.
    if (!response) {
        optional<ZErrorInfo> error;
        if (const auto transport = transport_.lock()) error = transport->getLastError();
        if (error) return {std::make_shared<ZMResult>(kTransportFailureStatus, error->code, error->message), nullptr};
        return {std::make_shared<ZMResult>(kTransportFailureStatus, 0, std::string()), nullptr};
    }
    const int status = response->statusCode;
    std::shared_ptr<ZMJson> body;
    // An empty body is no body: the transport always hands over the reply buffer.
    if (response->payload && response->payload->size() > 0) {
        const auto parsed = std::make_shared<ZMJson>(
            std::string(response->payload->data(), response->payload->size()));
        if (isSuccessStatus(status)) {
            body = parsed;
        } else {
            // An error body counts only with both a non-zero code and a message. Status 404 with
            // {"code":7,"message":"gone"} gives status 404, code 7 and "gone"; if either is
            // missing, the general result below is used.
            const int32_t code = parsed->getInt(kCode);
            std::string message = parsed->getString(kMessage);
            if (code != 0 && !message.empty()) {
                return {std::make_shared<ZMResult>(status, code, std::move(message)), nullptr};
            }
        }
    }
    // Reached by successes and by errors without usable details. The HTTP status doubles as the
    // code, so a plain 404 gives status 404 and code 404.
    return {std::make_shared<ZMResult>(status, status, response->status), body};
}

// The holders leave the table before the first of them is completed. A read of the same key made
// from a callback is thus answered by the cache or starts a GET of its own, and never waits for a
// reply that has already been used.
template <typename Holder, typename... Value>
void ZMHTTPRequester::completeAll(PendingTable<Holder>& table, const std::string& key, const IZMResult& result,
                                  const Value&... value) {
    for (const std::shared_ptr<Holder>& holder : table.takePendingRequests(key)) {
        holder->complete(result, value..., *results_);
    }
}

// Tests the flag and logs the skipped reply in one step. On true the caller must return at once,
// leaving the cache and the pending table as they are.
bool ZMHTTPRequester::skippedForShutdown(const char* prefix, const std::string& key, const char* suffix) const {
    if (!shuttingDown_.load()) return false;
    infoLine() << prefix << key << suffix;
    return true;
}

void ZMHTTPRequester::handlePublicChannelResponse(const std::string& sid, const IZMResult& result,
                                                  const std::shared_ptr<ZMJson>& body) {
    if (skippedForShutdown("public channel response for /", sid, kSkipped)) return;
    respondWithChannel(pendingPublicChannelRequests_, sid, result, body, &ZMHTTPRequesterCache::setPublicChannel);
}

void ZMHTTPRequester::handleUserChannelResponse(const std::string& sid, const IZMResult& result,
                                                const std::shared_ptr<ZMJson>& body) {
    if (skippedForShutdown("user channel response for /", sid, kSkipped)) return;
    respondWithChannel(pendingUserChannelRequests_, sid, result, body, &ZMHTTPRequesterCache::setUserChannel);
}

// Shared by both channel kinds, which differ only in the table and in store, a pointer to the
// cache setter.
void ZMHTTPRequester::respondWithChannel(PendingTable<IZMHTTPRequest>& table, const std::string& sid,
                                         const IZMResult& result, const std::shared_ptr<ZMJson>& body,
                                         StoreChannel store) {
    // A failure, or a success without a body, gives the holders a null value along with the
    // result. Null is not cached, so the next read asks the server again.
    const std::shared_ptr<ZMJson> value = result.isSuccessful() ? body : nullptr;
    // Stored before the holders are taken out of the table: a read arriving between the two steps
    // finds the value in the cache. In the opposite order it could find neither the value nor a
    // waiting holder and would send a second GET.
    if (value) ((*cache_).*store)(sid, value);
    completeAll(table, sid, result, value);
}

// make turns one JSON object into an item of the kind, and store puts the finished page into the
// cache. Both run before this method returns, so the callers' lambdas may refer to their
// arguments.
template <typename Item, typename Make, typename Store>
void ZMHTTPRequester::respondWithPage(PendingTable<IZMHTTPPageRequest<Item>>& table, const std::string& key,
                                      const IZMResult& result, const std::shared_ptr<ZMJson>& body,
                                      const PageTexts& texts, Make make, Store store) {
    std::string nextToken;
    std::list<std::shared_ptr<Item>> items;
    // Otherwise the token and the list stay empty: the holders get an empty page with the result
    // that explains it, and nothing is cached. A success whose list has no entries is cached like
    // any other page.
    if (body && result.isSuccessful()) {
        nextToken = nextTokenOf(*body);
        ZMJson::List objects;
        body->getObjectList(texts.itemsKey, objects);
        for (std::shared_ptr<ZMJson>& object : objects) items.push_back(make(std::move(object)));
        // As with channels, the page is stored before completeAll empties the table.
        store(nextToken, items);
        ZLLogLine line = debugLine();
        line << texts.sizeLine << key << "/ size " << items.size();
        if (texts.withToken) {
            line << " nextToken /" << nextToken << "/";
        } else {
            line << "/";
        }
    }
    completeAll(table, key, result, nextToken, items);
}

void ZMHTTPRequester::handleUserChannelListResponse(const std::string& pageToken, const IZMResult& result,
                                                    const std::shared_ptr<ZMJson>& body) {
    // Tested here without skippedForShutdown because this log line leaves out the page token.
    if (shuttingDown_.load()) {
        infoLine() << "user channel list response" << kSkipped;
        return;
    }
    respondWithPage(pendingUserChannelListRequests_, pageToken, result, body, kChannelPageTexts,
                    [](std::shared_ptr<ZMJson> item) {
                        return std::make_shared<ZMChannelDescriptor>(std::move(item), std::string());
                    },
                    [this, &pageToken](const std::string& next, const ChannelList& items) {
                        cache_->setUserChannelList(pageToken, next, items);
                    });
}

// key is the combined text from pageKey, not the bare token. The page is stored under it
// unchanged, so that the lookup in handleUserListRequest finds it.
void ZMHTTPRequester::handleUserListResponse(const std::string& key, const IZMResult& result,
                                             const std::shared_ptr<ZMJson>& body) {
    if (skippedForShutdown("user list response for /", key, kSkipped)) return;
    respondWithPage(pendingUserListRequests_, key, result, body, kUserPageTexts,
                    [this](std::shared_ptr<ZMJson> item) {
                        return std::make_shared<ZMUserDescriptor>(std::move(item), client_);
                    },
                    [this, &key](const std::string& next, const UserList& items) {
                        cache_->setUserList(key, next, items);
                    });
}

void ZMHTTPRequester::handleUserResponse(const std::string& identity, const IZMResult& result,
                                         const std::shared_ptr<ZMJson>& body) {
    if (skippedForShutdown("user response for /", identity, kSkipped)) return;
    // The last figure is 1 for a successful result and 0 for a failed one; it says nothing about
    // whether a body came with it.
    infoLine() << "user response for /" << identity << "/ received, " << (result.isSuccessful() ? 1 : 0);
    std::shared_ptr<IZMUserDescriptor> user;
    if (body && result.isSuccessful()) {
        // The holders get a descriptor and the cache gets the JSON beneath it, which
        // handleUserRequest wraps again on a hit. On a failure or without a body the user stays
        // null and nothing is cached.
        user = std::make_shared<ZMUserDescriptor>(body, client_);
        cache_->setUser(identity, body);
    }
    completeAll(pendingUserRequests_, identity, result, user);
}

void ZMHTTPRequester::handleDeliveryReceiptListResponse(const std::string& key, const IZMResult& result,
                                                        const std::shared_ptr<ZMJson>& body) {
    if (skippedForShutdown("delivery receipt list response for /", key, kSkipped)) {
        return;
    }
    respondWithPage(pendingDeliveryReceiptListRequests_, key, result, body, kReceiptPageTexts,
                    [](std::shared_ptr<ZMJson> item) { return std::make_shared<ZMDeliveryReceipt>(std::move(item)); },
                    [this, &key](const std::string& next, const ReceiptList& items) {
                        // The key must be the one handleDeliveryReceiptListRequest built for its
                        // lookup; under another the page would never be found and each read would
                        // send a GET.
                        cache_->setDeliveryReceiptList(key, next, items);
                    });
}

}  // namespace qrx
