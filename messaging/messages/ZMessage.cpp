/*
 * Holds one message's fields and serves the calls made on it: reads, edits, delivery receipts and
 * handlers that wait for the message to be filled. The list item's values come in through the
 * store methods, then initialize() moves the two-state machine on and releases the queued
 * handlers. The stores must therefore come first, or a released handler could read empty fields.
 * Fields sit behind fieldsMutex_ and the queue behind handlerMutex_, while the machine's lock
 * decides whether a handler waits or is answered. Edits and receipt pages go out as requests, and
 * their answers come back through results_.
 */
#include "messaging/messages/ZMessage.h"

#include <utility>

#include "commands/EditMessageCommand.h"
#include "commands/MessageInfo.h"
#include "commands/commandReplies.h"
#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMMedia.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/ZMAggregatedDelivery.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/messages/ZMUser.h"
#include "transport/plexwire/IClient.h"

namespace qrx {
namespace {

constexpr int32_t kHandlerCode = 200;
constexpr char kMediaType[] = "media";

ZLLogLine debugLog() { return vrtLog(LogLevel::Debug); }

}  // namespace

// An index of -1 stands for no index, see getMessageIndex(). attributes_ starts as an empty JSON
// object, so a reader that comes before the item still gets text it can parse. Both states get a
// raw pointer to this message, which owns them through machine_.
ZMessage::ZMessage(std::weak_ptr<ZMClientInternal> client, std::shared_ptr<ZMHTTPRequesterInternal> requester,
                   std::shared_ptr<ZMResultsExecutor> results, ZUri messagesUrl, int64_t index)
    : machine_("message", std::string()),
      client_(std::move(client)),
      requester_(std::move(requester)),
      results_(std::move(results)),
      messagesUrl_(std::move(messagesUrl)),
      index_(index),
      attributes_(messaging::kEmptyJsonObject) {
    machine_.addState(StateNotInitialized, std::make_shared<ZMessageStateNotInitialized>(this));
    machine_.addState(StateInitialized, std::make_shared<ZMessageStateInitialized>(this));
    debugLog() << "message: create with index " << index_;
    // No shared pointer owns the message yet, so shared_from_this() would throw here. The first
    // state must therefore be the one that does not answer handlers.
    machine_.setState(StateNotInitialized);
}

// Handlers still queued are dropped unanswered: their item never came.
ZMessage::~ZMessage() = default;

int32_t ZMessage::getType() const { return read(type_); }
std::string ZMessage::getAuthor() const { return read(author_); }
optional<std::string> ZMessage::getSubject() const { return read(subject_); }
optional<std::string> ZMessage::getContentSid() const { return read(contentSid_); }
std::string ZMessage::getBody() const { return read(body_); }
std::string ZMessage::getSid() const { return read(sid_); }
std::string ZMessage::getDateCreated() const { return read(dateCreated_); }
std::string ZMessage::getDateUpdated() const { return read(dateUpdated_); }
std::string ZMessage::getLastUpdatedBy() const { return read(lastUpdatedBy_); }
std::string ZMessage::getAttributes() const { return read(attributes_); }
std::string ZMessage::getMediaSid() const { return read(mediaSid_); }
int32_t ZMessage::getMediaSize() const { return read(mediaSize_); }
std::string ZMessage::getMediaContentType() const { return read(mediaContentType_); }
std::string ZMessage::getMediaFileName() const { return read(mediaFileName_); }
std::string ZMessage::getMemberSid() const { return read(memberSid_); }

// The weak pointer is copied under the mutex and locked after it; a conversation that is gone
// gives null.
std::shared_ptr<IZMChannel> ZMessage::getChannel() const { return read(channel_).lock(); }

std::shared_ptr<IZMessages> ZMessage::getMessages() const {
    const std::shared_ptr<IZMChannel> channel = getChannel();
    return channel ? channel->getMessages() : nullptr;
}

// Leaves index untouched when there is none, so a caller must look at the return value first.
bool ZMessage::getMessageIndex(int64_t& index) const {
    if (index_ == -1) return false;
    index = index_;
    return true;
}

// A media matches when its own category is in the set, so an empty set finds nothing. The result
// shares the media objects and keeps their stored order.
IZMessage::Medias ZMessage::getMediaByCategories(const std::set<std::string>& categories) const {
    Medias found;
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    for (const std::shared_ptr<IZMMedia>& media : medias_) {
        if (media && categories.count(media->getCategory()) != 0) found.push_back(media);
    }
    return found;
}

// Copies the pointer, not the summary: a caller that keeps it sees the later changes of
// updateAggregatedDelivery(). Null until a summary is stored.
std::shared_ptr<IZMAggregatedDelivery> ZMessage::getAggregatedDelivery() const { return read(aggregatedDelivery_); }

void ZMessage::storeBody(const std::string& body) { store(body_, body); }
void ZMessage::storeContentSid(const optional<std::string>& contentSid) { store(contentSid_, contentSid); }
void ZMessage::storeSubject(const optional<std::string>& subject) { store(subject_, subject); }
void ZMessage::storeAuthor(const std::string& author) { store(author_, author); }
void ZMessage::storeAttributes(const std::string& attributes) { store(attributes_, attributes); }
// Kept weakly, so a message that someone holds on to does not keep its conversation alive.
void ZMessage::storeChannel(const std::shared_ptr<IZMChannel>& channel) {
    store(channel_, std::weak_ptr<IZMChannel>(channel));
}
void ZMessage::storeDateCreated(const std::string& dateCreated) { store(dateCreated_, dateCreated); }
void ZMessage::storeSid(const std::string& sid) { store(sid_, sid); }
void ZMessage::storeDateUpdated(const std::string& dateUpdated) { store(dateUpdated_, dateUpdated); }
void ZMessage::storeLastUpdatedBy(const std::string& lastUpdatedBy) { store(lastUpdatedBy_, lastUpdatedBy); }
void ZMessage::storeMedias(const Medias& medias) { store(medias_, medias); }
void ZMessage::storeMediaSid(const std::string& mediaSid) { store(mediaSid_, mediaSid); }
void ZMessage::storeMediaSize(int32_t mediaSize) { store(mediaSize_, mediaSize); }
void ZMessage::storeMediaContentType(const std::string& mediaContentType) {
    store(mediaContentType_, mediaContentType);
}
void ZMessage::storeMediaFileName(const std::string& mediaFileName) { store(mediaFileName_, mediaFileName); }
// The match is exact: "media" gives 1, while "text", "Media" or an empty string gives 0.
void ZMessage::storeType(const std::string& type) { store(type_, type == kMediaType ? 1 : 0); }
void ZMessage::storeMemberSid(const std::string& memberSid) { store(memberSid_, memberSid); }

void ZMessage::storeAggregatedDelivery(std::shared_ptr<ZMAggregatedDeliveryInternal> delivery) {
    store(aggregatedDelivery_, std::move(delivery));
}

// Changes the stored summary in place. Without a summary, or with an empty update, nothing
// happens; no summary is created here.
void ZMessage::updateAggregatedDelivery(const DeliveryUpdate& update) {
    // Run outside the fields' lock: the summary's own fields are atomic.
    const std::shared_ptr<ZMAggregatedDeliveryInternal> delivery = read(aggregatedDelivery_);
    if (delivery && update) update(*delivery);
}

// Handlers.

void ZMessage::initialize() {
    // The first call moves the machine to StateInitialized, which answers the queue. A further
    // call meets a state whose initialize() does nothing.
    auto current = machine_.lockCurrentState();
    if (current) current->initialize();
}

// The state is picked and the handler queued or posted under one lock. Otherwise initialize()
// could drain the queue between the two steps, and the handler would be left in a queue that is
// not drained again.
void ZMessage::executeWhenInitialized(Handler handler) {
    auto current = machine_.lockCurrentState();
    if (current) current->executeWhenInitialized(std::move(handler));
}

// Answers the handlers waiting now with the error and a null message. The state stays as it is, so
// a message whose item comes later can still be initialized. Once initialized, the queue has been
// drained and this does nothing.
void ZMessage::abandonWaitingHandlers(const ZErrorInfo& error) {
    // Under the machine's lock, as a handler is queued: none slips in behind.
    auto current = machine_.lockCurrentState();
    std::list<Handler> taken;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        // Swapping empties the shared queue in one step, so a handler is answered by the one call
        // that took it, and handlerMutex_ is free while the answers are posted.
        taken.swap(handlers_);
    }
    if (taken.empty()) return;
    debugLog() << "message: abandoning queued handlers: " << static_cast<uint64_t>(taken.size());
    for (const Handler& handler : taken) results_->postErrorResult(handler, error, std::shared_ptr<IZMessage>());
}

void ZMessage::queueHandler(Handler handler) {
    if (!handler) return;
    debugLog() << "message: queuing handler";
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handlers_.push_back(std::move(handler));
}

// Runs as the machine enters StateInitialized. The handlers are posted in the order they were
// queued, with the same message and kHandlerCode.
void ZMessage::executeQueuedHandlers() {
    std::list<Handler> taken;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        taken.swap(handlers_);
    }
    debugLog() << "message: executing queued handlers: " << static_cast<uint64_t>(taken.size());
    const std::shared_ptr<IZMessage> self = shared_from_this();
    for (const Handler& handler : taken) results_->postResultCode(handler, kHandlerCode, self);
}

// The path for a handler that comes after initialization: it skips the queue but gets the same
// code and message as a queued one.
void ZMessage::executeHandler(Handler handler) {
    debugLog() << "message: executing handler";
    results_->postResultCode(handler, kHandlerCode, std::shared_ptr<IZMessage>(shared_from_this()));
}

// The author.

std::shared_ptr<IZMember> ZMessage::getMember() const {
    std::string memberSid;
    std::string author;
    std::shared_ptr<IZMChannel> channel;
    {
        // One lock for all three, so sid, author and conversation belong to the same moment. The
        // lookups below work on the copies, with fieldsMutex_ free again.
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        memberSid = memberSid_;
        author = author_;
        channel = channel_.lock();
    }
    debugLog() << "message: [api] get member: sid = " << memberSid << "; author = " << author;
    if (!channel) {
        debugLog() << "message: [api] get member: no channel";
        return nullptr;
    }
    const std::shared_ptr<IZMMembers> members = channel->getMembers();
    if (!members) {
        debugLog() << "message: [api] get member: no members";
        return nullptr;
    }
    // The sid is tried first, the author second. With memberSid "M1" unknown to the members and
    // author "ann", the first lookup gives null and the second searches for "ann".
    if (!memberSid.empty()) {
        if (std::shared_ptr<IZMember> member = members->getMemberBySid(memberSid)) return member;
    }
    if (!author.empty()) {
        if (std::shared_ptr<IZMember> member = members->getMember(author)) return member;
    }
    debugLog() << "message: [api] get member: not found";
    return nullptr;
}

// Delivery receipts.

void ZMessage::getDeliveryReceipts(ReceiptsCallback callback) {
    debugLog() << "message: [api] getDeliveryReceipts";
    // Starts at the first page: no token yet and nothing gathered.
    getDeliveryReceiptsAllPages(shared_from_this(), std::move(callback), std::string(), Receipts());
}

// An answer that brings a further token calls this again with what has been gathered so far. Pages
// of 50 and 10 receipts give one callback with 60: the first brings a token and goes on, the
// second brings an empty one and ends the read.
void ZMessage::getDeliveryReceiptsAllPages(std::shared_ptr<ZMessage> self, ReceiptsCallback callback,
                                           const std::string& pageToken, Receipts receipts) {
    // Looked up again for each page, so a conversation that goes away between two pages ends the
    // read with kNoChannelCode and an empty list.
    const std::shared_ptr<IZMChannel> channel = self->getChannel();
    if (!channel) {
        self->results_->postResultCode(callback, kNoChannelCode, Receipts());
        return;
    }
    const std::string channelSid = channel->getSid();
    const std::string messageSid = self->getSid();
    // Copied out first, since self is moved into the lambda within the same call.
    const std::shared_ptr<ZMHTTPRequesterInternal> requester = self->requester_;
    requester->requestDeliveryReceiptList(
        pageToken, channelSid, messageSid,
        [self = std::move(self), callback = std::move(callback), receipts = std::move(receipts)](
            std::shared_ptr<IZMResult> result, std::string nextToken, Receipts page) mutable {
            // One failed page fails the whole read. The receipts of earlier pages are dropped, so
            // a caller does not take a part for the full list.
            if (!result->isSuccessful()) {
                self->results_->postResult(callback, std::move(result), Receipts());
                return;
            }
            // Splicing moves the list nodes without copying them and keeps the pages in order.
            receipts.splice(receipts.end(), page);
            if (!nextToken.empty()) {
                getDeliveryReceiptsAllPages(std::move(self), std::move(callback), nextToken, std::move(receipts));
                return;
            }
            // The last page's result stands for the whole read.
            self->results_->postResult(callback, std::move(result), std::move(receipts));
        });
}

// Editing.

void ZMessage::setBody(const std::string& body, ZMResultCallback callback) {
    debugLog() << "message: [api] set body";
    // The attributes are passed as nullopt, so this edit carries the body alone.
    editMessage(body, std::nullopt, std::move(callback));
}

void ZMessage::setAttributes(const std::string& attributes, ZMResultCallback callback) {
    debugLog() << "message: [api] set attributes";
    editMessage(std::nullopt, attributes, std::move(callback));
}

// Sends the edit and stores nothing itself: the getters give the old values until the changed
// values come in through the store methods.
void ZMessage::editMessage(optional<std::string> body, optional<std::string> attributes, ZMResultCallback callback) {
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    // The message's own address is the messages URL plus its sid, so the sid must have been stored
    // before an edit.
    const EditMessageCommand<MessageInfo> command(client->getExecutor(), messagesUrl_.withPathSegment(getSid()),
                                                  client->getCommandTimeout(), std::move(body),
                                                  std::move(attributes));
    // Weak, so a pending edit does not keep the message alive; the reply is posted only while the
    // message exists.
    std::weak_ptr<ZMessage> weakSelf = weak_from_this();
    (void)command.execute(client->getTransport())
        .then([weakSelf, callback = std::move(callback)](const EditMessageCommand<MessageInfo>::Result& record) {
            // The success rule of an edit: a 2xx record with a failing code is
            // a failure, a repeat the service had applied already a success.
            if (const std::shared_ptr<ZMessage> self = weakSelf.lock()) {
                self->results_->postResult(callback, editResult(record));
            }
        });
}

}  // namespace qrx
