/*
 * Lets a test watch how the conversation list treats its conversations and decide when its
 * requests are answered. The factory hands out FakeChannel objects and keeps them, and these note
 * the calls made on them as strings in order. List and entry requests wait in queues until the
 * test answers the oldest one. Shared strings, queues and lists are guarded by a mutex and the
 * numbers are atomic, so the code under test may use them from another thread than the test.
 */
#pragma once

// The conversation list's neighbours as recording stand-ins: conversations
// whose answers the test sets, the requester holding its callbacks until the
// test answers, and a factory making those conversations and the real map
// wrapper over a fake sync client.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ZMJson.h"
#include "messaging/data/ZMChannelDescriptor.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMMessageDescriptor.h"
#include "tests/messaging/conversations/ConversationFakes.h"
#include "tests/messaging/data/StubChannel.h"

namespace qrx::testing {

// Records "initialize(status,notifyAdded)", "handler", "sid(x)", "doc(x)",
// "index(x)", "level(x)", "type(x)", "updated(kind)", "deleted" and
// "event(status,code,message)".
class FakeChannel : public StubChannel {
public:
    explicit FakeChannel(std::string url) : url(std::move(url)) {}

    // The string getters return copies made under the lock, so a caller never holds a reference to
    // a field that a setter is changing.
    std::string getFriendlyName() override { return locked(friendlyName); }
    std::string getAttributes() override { return locked(attributes); }
    int32_t getStatus() override { return status.load(); }
    int32_t getNotificationLevel() override { return level.load(); }
    int32_t getSynchronizationStatus() override { return synchronization.load(); }
    std::string getSid() override { return locked(sid); }
    int32_t getType() override { return type.load(); }
    std::string getUniqueName() override { return locked(uniqueName); }
    std::shared_ptr<IZMMessageDescriptor> getLastMessage() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastMessage;
    }
    int32_t getState() override { return 0; }

    // Stores the status and goes no further: the synchronization status does not move, so a test
    // that needs progress sets it itself.
    void initialize(int32_t value, bool notifyAdded) override {
        status.store(value);
        calls.record("initialize(" + std::to_string(value) + "," + (notifyAdded ? "true" : "false") + ")");
    }
    // The handler is kept and not called. The test takes it from the list and runs it when the
    // conversation should count as loaded.
    void initialize(ChannelHandler handler) override {
        calls.record("handler");
        std::lock_guard<std::mutex> lock(mutex_);
        handlers.push_back(std::move(handler));
    }
    // This setter and the two after it leave no record, so tests check them through the getters.
    void setFriendlyNameInternal(const std::string& value) override { set(friendlyName, value); }
    void setUniqueNameInternal(const std::string& value) override { set(uniqueName, value); }
    void setAttributesInternal(const std::string& value) override { set(attributes, value); }
    // The name is only recorded, as no getter returns it.
    void setDocumentName(const std::string& name) override { calls.record("doc(" + name + ")"); }
    void setSid(const std::string& value) override {
        set(sid, value);
        calls.record("sid(" + value + ")");
    }
    void onStateEvent(const ZErrorInfo& error) override {
        calls.record("event(" + std::to_string(error.status) + "," + std::to_string(error.code) + "," +
                     error.message + ")");
    }
    void setTypeInternal(int32_t value) override {
        type.store(value);
        calls.record("type(" + std::to_string(value) + ")");
    }
    std::string getLogContext() override { return "FC"; }
    std::string getFriendlyNameRef() override { return getFriendlyName(); }
    std::string getUniqueNameRef() override { return getUniqueName(); }
    void setLastConsumedMessageIndexInternal(int64_t value) override {
        index.store(value);
        calls.record("index(" + std::to_string(value) + ")");
    }
    int64_t getLastConsumedMessageIndex() override { return index.load(); }
    void setNotificationLevelInternal(int32_t value) override {
        level.store(value);
        calls.record("level(" + std::to_string(value) + ")");
    }
    // The kind is written as its number, for example "updated(4)".
    void notifyChannelUpdated(ZMChannelUpdate update) override { calls.record("updated(" + std::to_string(update) + ")"); }
    void notifyChannelDeleted() override { calls.record("deleted"); }

    // Builds the descriptor from an empty JSON object, so only the timestamp is set. It replaces
    // any earlier last message, and the lock is taken just for the exchange.
    void setLastMessageTimestamp(const std::string& timestamp) {
        auto message = std::make_shared<ZMMessageDescriptor>(std::make_shared<ZMJson>(nlohmann::json::object()));
        message->setTimestamp(timestamp);
        std::lock_guard<std::mutex> lock(mutex_);
        lastMessage = message;
    }

    // Both addresses as the factory joins them: the channel's, a space, then the user's.
    const std::string url;
    CallRecorder calls;
    // The initial values stay until the code under test or the test changes them; 2 is also what a
    // real channel reports after leaving.
    std::atomic<int32_t> status{2};
    std::atomic<int32_t> type{1};
    std::atomic<int32_t> level{0};
    std::atomic<int32_t> synchronization{0};
    // Starts below 0, the first message index, so an untouched channel does not look as if a
    // message had been read.
    std::atomic<int64_t> index{-1};
    std::string sid;
    std::string friendlyName;
    std::string uniqueName;
    std::string attributes;
    std::shared_ptr<IZMMessageDescriptor> lastMessage;
    // Grows by one for each initialize() with a handler, and nothing here empties it.
    std::vector<ChannelHandler> handlers;

private:
    // The copy for the return value is made before the lock is released. The mutex is not
    // recursive, so a caller must not hold it already.
    std::string locked(const std::string& field) {
        std::lock_guard<std::mutex> lock(mutex_);
        return field;
    }
    void set(std::string& field, const std::string& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        field = value;
    }
    std::mutex mutex_;
};

// Keeps each list-page and entry request with its callback until the test answers it.
class ScriptedListRequester : public RecordingRequester {
public:
    // The id is kept beside the callback, so a test can see which conversation the next answer is
    // for.
    void requestPublicChannelEntry(const std::string& id, ChannelCallback callback) override {
        calls.record("entry(" + id + ")");
        std::lock_guard<std::mutex> lock(mutex_);
        entries.emplace_back(id, std::move(callback));
    }
    void requestUserChannelList(const std::string& token, ChannelPageCallback callback) override {
        calls.record("list(" + token + ")");
        std::lock_guard<std::mutex> lock(mutex_);
        pages.push_back(std::move(callback));
    }
    // Answers the oldest page request.
    void answerPage(std::shared_ptr<IZMResult> result, const std::string& next,
                    std::list<std::shared_ptr<IZMChannelDescriptor>> descriptors) {
        // The callback is taken out under the lock but called after it is released, because it may
        // ask for the next page and so lock the same mutex again. A page request must be waiting,
        // since front() on an empty queue is undefined.
        ChannelPageCallback callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callback = std::move(pages.front());
            pages.pop_front();
        }
        callback(std::move(result), next, std::move(descriptors));
    }
    // Answers the oldest entry request whatever its id, with the same locking as answerPage() and
    // the same need for a waiting request.
    void answerEntry(std::shared_ptr<IZMResult> result, std::shared_ptr<IZMChannelDescriptor> descriptor) {
        ChannelCallback callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callback = std::move(entries.front().second);
            entries.pop_front();
        }
        callback(std::move(result), std::move(descriptor));
    }

    std::deque<ChannelPageCallback> pages;
    std::deque<std::pair<std::string, ChannelCallback>> entries;

private:
    std::mutex mutex_;
};

// Makes FakeChannels (kept by sid, last path segment of the address) and the
// real map wrapper over the fake sync client.
class ChannelsFactory : public FakeObjectsFactory {
public:
    using FakeObjectsFactory::FakeObjectsFactory;

    // The channel starts without a sid; the code under test has to set it. The factory shares
    // ownership, so a test can still inspect a channel that the list has dropped.
    std::shared_ptr<ZMChannelInternal> createChannel(ClientRef, const ZUri& channelUri, const ZUri& userChannelUri,
                                                     std::shared_ptr<ZMTypingIndicatorInternal>, Requester,
                                                     std::weak_ptr<ZMChannelsInternal>, Results) override {
        auto channel = std::make_shared<FakeChannel>(channelUri.toString() + " " + userChannelUri.toString());
        std::lock_guard<std::mutex> lock(mutex_);
        made.push_back(channel);
        return channel;
    }
    // The map is opened before it is returned, so syncClient must be set by then. Each call
    // replaces the map kept here.
    std::shared_ptr<ZMDataMap> createDataMap(const std::string& name, std::weak_ptr<AbstractExecutor> executor,
                                             std::weak_ptr<IZMDataMapObserver> observer) override {
        calls.record("map(" + name + ")");
        map = std::make_shared<ZMDataMap>(name, syncClient, std::move(executor), std::move(observer));
        map->open();
        return map;
    }
    // Returns a copy of the list in the order of creation, so a test can walk through it while
    // more channels are made.
    std::vector<std::shared_ptr<FakeChannel>> channels() {
        std::lock_guard<std::mutex> lock(mutex_);
        return made;
    }

    // Empty until the test assigns it, because the inherited constructors do not fill it. Being
    // weak, it needs an owner elsewhere.
    std::weak_ptr<IZSClient> syncClient;
    std::shared_ptr<ZMDataMap> map;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<FakeChannel>> made;
};

// A descriptor as the service's list or the map gives it.
inline std::shared_ptr<ZMChannelDescriptor> channelDescriptor(const std::string& sid, const std::string& type,
                                                              nlohmann::json extra = nlohmann::json::object()) {
    // The document name is derived from the sid: CH1 gets "CH1.doc".
    nlohmann::json data = {{"sid", sid}, {"type", type}, {"sync_objects", {{"conversation", sid + ".doc"}}}};
    // Top-level keys in extra win over the defaults. A sync_objects given there replaces the whole
    // object, so it must bring its own conversation name if one is needed.
    data.update(extra);
    return std::make_shared<ZMChannelDescriptor>(std::make_shared<ZMJson>(data), sid);
}

}  // namespace qrx::testing
