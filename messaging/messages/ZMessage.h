/*
 * Ties together three things that lock separately: the message's fields, the queue of waiting
 * handlers, and the state machine that chooses between queuing and answering. The getters and
 * edits serve the application, the store methods and initialize() serve the collection, and the
 * private methods are opened to the two states as friends. Where both are needed, the machine's
 * lock is taken before handlerMutex_. Neither mutex is held while a result is posted.
 */
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/ZMStateMachine.h"
#include "foundation/ZUri.h"
#include "foundation/optional.h"
#include "messaging/data/ZMessageInternal.h"
#include "messaging/messages/ZMessageState.h"

namespace qrx {

class ZMAggregatedDeliveryInternal;
class ZMClientInternal;
class ZMHTTPRequesterInternal;
class ZMResultsExecutor;

// One message of a conversation. Its collection stores the list item's
// fields and then initializes it; Java threads read the fields meanwhile, so
// they sit under one mutex and every getter gives a copy. Handlers, receipts
// and edit answers are all posted through the results executor, never run on
// the caller's thread. Always held in a shared pointer.
class ZMessage final : public ZMessageInternal, public std::enable_shared_from_this<ZMessage> {
public:
    // The receipts read while the conversation is gone.
    static constexpr int32_t kNoChannelCode = 20500;

    // The requester serves the receipts and the client the edits. messagesUrl is the address of
    // the whole collection.
    ZMessage(std::weak_ptr<ZMClientInternal> client, std::shared_ptr<ZMHTTPRequesterInternal> requester,
             std::shared_ptr<ZMResultsExecutor> results, ZUri messagesUrl, int64_t index);
    ~ZMessage() override;

    // A copy is ruled out because the states point back at this very object.
    ZMessage(const ZMessage&) = delete;
    ZMessage& operator=(const ZMessage&) = delete;

    int32_t getType() const override;
    std::string getAuthor() const override;
    optional<std::string> getSubject() const override;
    optional<std::string> getContentSid() const override;
    std::string getBody() const override;
    std::shared_ptr<IZMChannel> getChannel() const override;
    std::shared_ptr<IZMessages> getMessages() const override;
    std::string getSid() const override;
    std::string getDateCreated() const override;
    std::string getDateUpdated() const override;
    std::string getLastUpdatedBy() const override;
    bool getMessageIndex(int64_t& index) const override;
    std::string getAttributes() const override;
    Medias getMediaByCategories(const std::set<std::string>& categories) const override;
    std::string getMediaSid() const override;
    int32_t getMediaSize() const override;
    std::string getMediaContentType() const override;
    std::string getMediaFileName() const override;
    std::string getMemberSid() const override;
    std::shared_ptr<IZMember> getMember() const override;
    std::shared_ptr<IZMAggregatedDelivery> getAggregatedDelivery() const override;
    void getDeliveryReceipts(ReceiptsCallback callback) override;
    void setBody(const std::string& body, ZMResultCallback callback) override;
    void setAttributes(const std::string& attributes, ZMResultCallback callback) override;

    void initialize() override;
    void executeWhenInitialized(Handler handler) override;
    void abandonWaitingHandlers(const ZErrorInfo& error) override;
    void storeBody(const std::string& body) override;
    void storeContentSid(const optional<std::string>& contentSid) override;
    void storeSubject(const optional<std::string>& subject) override;
    void storeAuthor(const std::string& author) override;
    void storeAttributes(const std::string& attributes) override;
    void storeChannel(const std::shared_ptr<IZMChannel>& channel) override;
    void storeDateCreated(const std::string& dateCreated) override;
    void storeSid(const std::string& sid) override;
    void storeDateUpdated(const std::string& dateUpdated) override;
    void storeLastUpdatedBy(const std::string& lastUpdatedBy) override;
    // Gives the index as it was passed in, -1 included, where getMessageIndex() reports that value
    // as missing.
    int64_t getRawIndex() const override { return index_; }
    void storeMedias(const Medias& medias) override;
    void storeMediaSid(const std::string& mediaSid) override;
    void storeMediaSize(int32_t mediaSize) override;
    void storeMediaContentType(const std::string& mediaContentType) override;
    void storeMediaFileName(const std::string& mediaFileName) override;
    void storeType(const std::string& type) override;
    void storeMemberSid(const std::string& memberSid) override;
    void storeAggregatedDelivery(std::shared_ptr<ZMAggregatedDeliveryInternal> delivery) override;
    void updateAggregatedDelivery(const DeliveryUpdate& update) override;

private:
    friend class ZMessageStateNotInitialized;
    friend class ZMessageStateInitialized;

    // Called by the states, under the state machine's lock.
    void setState(int32_t state) { machine_.setState(state); }
    void queueHandler(Handler handler);
    void executeQueuedHandlers();
    void executeHandler(Handler handler);

    // Returns by value on purpose: a reference would be used after the lock is released.
    template <typename T>
    T read(const T& field) const {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        return field;
    }
    // The lock covers one field. Several stores in a row are not one step, so a reader may see a
    // new body next to an old update date.
    template <typename T, typename V>
    void store(T& field, V&& value) {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        field = std::forward<V>(value);
    }

    // One page after the other; `self` keeps the message until the one answer.
    static void getDeliveryReceiptsAllPages(std::shared_ptr<ZMessage> self, ReceiptsCallback callback,
                                            const std::string& pageToken, Receipts receipts);
    // A nullopt argument is the part that the caller does not edit.
    void editMessage(optional<std::string> body, optional<std::string> attributes, ZMResultCallback callback);

    ZMStateMachine<ZMessageState> machine_;
    // Weak, so that messages do not keep the client alive; an edit locks it for the length of the
    // call.
    const std::weak_ptr<ZMClientInternal> client_;
    const std::shared_ptr<ZMHTTPRequesterInternal> requester_;
    const std::shared_ptr<ZMResultsExecutor> results_;
    const ZUri messagesUrl_;
    // Const, so it is read without the mutex.
    const int64_t index_;

    // Mutable so that the const getters can lock it. It guards the fields from author_ to
    // aggregatedDelivery_.
    mutable std::mutex fieldsMutex_;
    std::string author_;
    optional<std::string> subject_;
    optional<std::string> contentSid_;
    std::string body_;
    std::string dateCreated_;
    std::string sid_;
    std::weak_ptr<IZMChannel> channel_;
    std::string dateUpdated_;
    std::string lastUpdatedBy_;
    std::string attributes_;
    // 1 for media and 0 for anything else, as storeType() sets it.
    int32_t type_ = 0;
    Medias medias_;
    std::string mediaSid_;
    std::string mediaContentType_;
    std::string mediaFileName_;
    int32_t mediaSize_ = 0;
    std::string memberSid_;
    // The mutex guards this pointer, not the object behind it, which callers of the getter share.
    std::shared_ptr<ZMAggregatedDeliveryInternal> aggregatedDelivery_;

    // Separate from fieldsMutex_, so queuing a handler does not hold up readers of the fields.
    std::mutex handlerMutex_;
    std::list<Handler> handlers_;
};

}  // namespace qrx
