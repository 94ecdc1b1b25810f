#pragma once

// The message collection's doubles: a data list that records what it is asked
// and serves the items the test sets, a message that records what is stored
// in it, a factory that makes those, a client that records the message events,
// and message options.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messaging/data/IZMAggregatedDelivery.h"
#include "messaging/data/IZMMedia.h"
#include "messaging/data/IZMessageOptions.h"
#include "messaging/data/ZMDataList.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMessageInternal.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/messaging/data/StubMessage.h"
#include "tests/messaging/data/StubObjectsFactory.h"
#include "tests/support/CallRecorder.h"

namespace qrx::testing {

// Records "resubscribe", "unsubscribe", "removeObserver", "before <index> <count> <id>",
// "after <index> <count> <id>" and "last <count> <id>".
class FakeDataList final : public ZMDataList {
public:
    explicit FakeDataList(std::string name) : ZMDataList(name, {}, {}, nullptr, {}), name(std::move(name)) {}

    std::shared_ptr<ZMJson> getItem(int64_t index) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = items_.find(index);
        return found == items_.end() ? nullptr : std::make_shared<ZMJson>(found->second);
    }
    void addObserver(const std::weak_ptr<IZMDataListObserver>&) override {}
    void removeObserver(const std::weak_ptr<IZMDataListObserver>&) override { calls.record("removeObserver"); }
    void queryLast(uint32_t count, int id) override { calls.record("last " + text(count) + " " + text(id)); }
    void queryAfter(int64_t index, uint32_t count, int id) override {
        calls.record("after " + text(index) + " " + text(count) + " " + text(id));
    }
    void queryBefore(int64_t index, uint32_t count, int id) override {
        calls.record("before " + text(index) + " " + text(count) + " " + text(id));
    }
    void resubscribe() override { calls.record("resubscribe"); }
    void unsubscribe() override { calls.record("unsubscribe"); }
    int nextRequestId() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return ++requestId_;
    }

    void setItem(int64_t index, nlohmann::json item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_[index] = std::move(item);
    }

    const std::string name;
    CallRecorder calls;

private:
    template <typename T>
    static std::string text(T value) {
        return std::to_string(value);
    }

    std::mutex mutex_;
    std::map<int64_t, nlohmann::json> items_;
    int requestId_ = 0;
};

// Records each store as "<field>=<value>" ("<field>=absent" for an empty
// optional, "delivery=none" for no summary); waiting handlers are posted
// through the results executor once it is initialised, as a message does.
class RecordingMessage final : public StubMessageOf<ZMessageInternal>,
                               public std::enable_shared_from_this<RecordingMessage> {
public:
    RecordingMessage(std::shared_ptr<ZMResultsExecutor> results, int64_t index)
        : results_(std::move(results)), index_(index) {}

    void initialize() override {
        std::vector<Handler> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stores.record("initialize");
            initialized_ = true;
            waiting.swap(handlers_);
        }
        for (const Handler& handler : waiting) results_->postResultCode(handler, 200, shared_from_this());
    }
    void executeWhenInitialized(Handler handler) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_) {
            handlers_.push_back(std::move(handler));
            return;
        }
        results_->postResultCode(handler, 200, shared_from_this());
    }
    void abandonWaitingHandlers(const ZErrorInfo& error) override {
        std::vector<Handler> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting.swap(handlers_);
        }
        for (const Handler& handler : waiting) results_->postErrorResult(handler, error, std::shared_ptr<IZMessage>());
    }
    void storeBody(const std::string& v) override { store("body", v); }
    void storeContentSid(const optional<std::string>& v) override { store("contentSid", v); }
    void storeSubject(const optional<std::string>& v) override { store("subject", v); }
    void storeAuthor(const std::string& v) override { store("author", v); }
    void storeAttributes(const std::string& v) override { store("attributes", v); }
    void storeChannel(const std::shared_ptr<IZMChannel>&) override {}
    void storeDateCreated(const std::string& v) override { store("dateCreated", v); }
    void storeSid(const std::string& v) override {
        store("sid", v);
        std::lock_guard<std::mutex> lock(mutex_);
        sid_ = v;
    }
    void storeDateUpdated(const std::string& v) override { store("dateUpdated", v); }
    void storeLastUpdatedBy(const std::string& v) override { store("lastUpdatedBy", v); }
    int64_t getRawIndex() const override { return index_; }
    // "medias=<category>:<sid>,..." in order.
    void storeMedias(const Medias& medias) override {
        std::string text;
        for (const auto& media : medias) text += (text.empty() ? "" : ",") + media->getCategory() + ":" + media->getSid();
        store("medias", text);
    }
    void storeMediaSid(const std::string& v) override { store("mediaSid", v); }
    void storeMediaSize(int32_t v) override { store("mediaSize", std::to_string(v)); }
    void storeMediaContentType(const std::string& v) override { store("mediaContentType", v); }
    void storeMediaFileName(const std::string& v) override { store("mediaFileName", v); }
    void storeType(const std::string& v) override { store("type", v); }
    void storeMemberSid(const std::string& v) override { store("memberSid", v); }
    // "delivery=<total>", or "delivery=none".
    void storeAggregatedDelivery(std::shared_ptr<ZMAggregatedDeliveryInternal> delivery) override {
        store("delivery", delivery ? std::to_string(delivery->getTotal()) : std::string("none"));
        std::lock_guard<std::mutex> lock(mutex_);
        delivery_ = std::move(delivery);
    }
    void updateAggregatedDelivery(const DeliveryUpdate& update) override {
        std::shared_ptr<ZMAggregatedDeliveryInternal> delivery;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            delivery = delivery_;
        }
        if (delivery) update(*delivery);
    }

    std::string getSid() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return sid_;
    }
    std::string getBody() const override { return body; }
    std::shared_ptr<IZMAggregatedDelivery> getAggregatedDelivery() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivery_;
    }

    CallRecorder stores;
    std::string body;  // what getBody gives

private:
    void store(const std::string& field, const std::string& value) { stores.record(field + "=" + value); }
    void store(const std::string& field, const optional<std::string>& value) {
        stores.record(field + "=" + value.value_or("absent"));
    }

    const std::shared_ptr<ZMResultsExecutor> results_;
    const int64_t index_;
    mutable std::mutex mutex_;
    bool initialized_ = false;
    std::vector<Handler> handlers_;
    std::string sid_;
    std::shared_ptr<ZMAggregatedDeliveryInternal> delivery_;
};

// Makes FakeDataLists and RecordingMessages, and keeps them for the test.
class MessagesFactory final : public StubObjectsFactory {
public:
    std::shared_ptr<ZMDataList> createDataList(const std::string& name, std::weak_ptr<AbstractExecutor>,
                                               std::weak_ptr<IZMDataListObserver>) override {
        auto made = std::make_shared<FakeDataList>(name);
        std::lock_guard<std::mutex> lock(mutex_);
        lists_.push_back(made);
        return made;
    }
    std::shared_ptr<ZMessageInternal> createMessage(ClientRef, Requester, Results results, const ZUri&,
                                                    int64_t index) override {
        auto made = std::make_shared<RecordingMessage>(std::move(results), index);
        std::lock_guard<std::mutex> lock(mutex_);
        messages_[index] = made;
        return made;
    }

    std::shared_ptr<FakeDataList> list(size_t n = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        return n < lists_.size() ? lists_[n] : nullptr;
    }
    size_t listsMade() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lists_.size();
    }
    std::shared_ptr<RecordingMessage> message(int64_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = messages_.find(index);
        return found == messages_.end() ? nullptr : found->second.lock();
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<FakeDataList>> lists_;
    std::map<int64_t, std::weak_ptr<RecordingMessage>> messages_;
};

// Records "added <index>", "updated <index> <kind>" and "deleted <index>".
class MessageEventsClient final : public FakeClientInternal {
public:
    std::weak_ptr<AbstractExecutor> executor;
    std::weak_ptr<plexwire::IClient> transport;
    bool shuttingDown = false;
    CallRecorder events;

    const std::weak_ptr<AbstractExecutor>& getExecutor() override { return executor; }
    std::weak_ptr<plexwire::IClient> getTransport() override { return transport; }
    bool isShuttingDown() override { return shuttingDown; }
    void onMessageAdded(std::shared_ptr<IZMessage> message) override { events.record("added " + index(*message)); }
    void onMessageUpdated(std::shared_ptr<IZMessage> message, ZMMessageUpdate update) override {
        events.record("updated " + index(*message) + " " + std::to_string(update));
    }
    void onMessageDeleted(std::shared_ptr<IZMessage> message) override {
        events.record("deleted " + index(*message));
    }

private:
    static std::string index(const IZMessage& message) {
        const auto* internal = dynamic_cast<const ZMessageInternal*>(&message);
        return internal ? std::to_string(internal->getRawIndex()) : "?";
    }
};

struct TestMessageOptions final : IZMessageOptions {
    std::string body;
    optional<std::string> subject;
    std::string attributes;
    std::list<std::string> mediaSids;
    optional<std::string> contentSid;
    optional<std::string> contentVariables;

    std::string getBody() const override { return body; }
    optional<std::string> getSubject() const override { return subject; }
    std::string getAttributes() const override { return attributes; }
    std::list<std::string> getMediaSids() const override { return mediaSids; }
    optional<std::string> getContentSid() const override { return contentSid; }
    optional<std::string> getContentVariables() const override { return contentVariables; }
};

}  // namespace qrx::testing
