#pragma once

// Recording stand-ins for what the messaging client drives: the objects
// factory and what it makes (conversation list, users, HTTP requester,
// limits), the push-registration client, the listener, and conversations
// with participants for the typing lookups.

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/ClientConfiguration.h"
#include "foundation/future.h"
#include "messaging/client/ZMTypingIndicator.h"
#include "messaging/data/IZMChannelDescriptor.h"
#include "messaging/data/IZMClientListener.h"
#include "messaging/data/IZMConversationLimits.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/IZMUser.h"
#include "messaging/data/IZMember.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/ZMChannelInternal.h"
#include "messaging/data/ZMChannelsInternal.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMUsersInternal.h"
#include "notification/Client.h"
#include "tests/messaging/data/StubChannels.h"
#include "tests/messaging/data/StubObjectsFactory.h"
#include "tests/messaging/data/StubRequester.h"
#include "tests/messaging/data/StubUser.h"
#include "tests/support/CallRecorder.h"
#include "transport/plexwire/IClient.h"

namespace qrx::testing {

class FakeMember final : public IZMember {
public:
    explicit FakeMember(std::string identity) : identity_(std::move(identity)) {}
    std::string getIdentity() const override { return identity_; }
    std::shared_ptr<IZMChannel> getChannel() const override { return nullptr; }

private:
    const std::string identity_;
};

class FakeMembers final : public IZMMembers {
public:
    void add(const std::string& identity) { members_[identity] = std::make_shared<FakeMember>(identity); }
    std::shared_ptr<IZMember> getMember(const std::string& identity) const override {
        auto found = members_.find(identity);
        return found == members_.end() ? nullptr : found->second;
    }
    void setMapName(const std::string&) override {}
    void initialize() override {}
    void deinitialize() override {}
    void shutdown(const ZErrorInfo&) override {}
    int32_t getCollectionState() const override { return 0; }
    ZMStateChangedSignal& stateChanged() override { return signal_; }

private:
    std::map<std::string, std::shared_ptr<IZMember>> members_;
    ZMStateChangedSignal signal_;
};

// A conversation that knows its sid and its participants and nothing else.
class FakeChannel final : public ZMChannelInternal {
public:
    explicit FakeChannel(std::string sid) : sid_(std::move(sid)) {}
    void addMember(const std::string& identity) { members_->add(identity); }

    std::shared_ptr<IZMMembers> getMembers() override { return members_; }
    std::string getSid() override { return sid_; }
    int32_t getSynchronizationStatus() override { return 0; }

    std::shared_ptr<IZMessages> getMessages() override { return nullptr; }
    std::shared_ptr<IZMConversationLimits> getConversationLimits() override { return nullptr; }
    std::string getFriendlyName() override { return {}; }
    std::string getAttributes() override { return {}; }
    int32_t getStatus() override { return 0; }
    int32_t getNotificationLevel() override { return 0; }
    int32_t getType() override { return 0; }
    std::string getCreatedBy() override { return {}; }
    std::string getUniqueName() override { return {}; }
    std::string getDateUpdated() override { return {}; }
    std::string getDateCreated() override { return {}; }
    std::shared_ptr<IZMMessageDescriptor> getLastMessage() override { return nullptr; }
    int32_t getState() override { return 0; }
    optional<int64_t> getStateDateUpdated() override { return {}; }
    void getUnconsumedMessagesCount(CountCallback) override {}
    void getMessagesCount(CountCallback) override {}
    void getMembersCount(CountCallback) override {}
    void setFriendlyName(const std::string&, ZMResultCallback) override {}
    void setAttributes(const std::string&, ZMResultCallback) override {}
    void setType(int32_t, ZMResultCallback) override {}
    void setUniqueName(const std::string&, ZMResultCallback) override {}
    void join(ZMResultCallback) override {}
    void leave(ZMResultCallback) override {}
    void destroy(ZMResultCallback) override {}
    void setNotificationLevel(int32_t, ZMResultCallback) override {}
    void typing() override {}
    void initialize(int32_t, bool) override {}
    void initialize(ChannelHandler) override {}
    void setFriendlyNameInternal(const std::string&) override {}
    void setUniqueNameInternal(const std::string&) override {}
    void setAttributesInternal(const std::string&) override {}
    void setDocumentName(const std::string&) override {}
    void setSid(const std::string&) override {}
    void onStateEvent(const ZErrorInfo&) override {}
    void setTypeInternal(int32_t) override {}
    void setStateInternal(int32_t) override {}
    void setStateDateUpdatedInternal(optional<int64_t>) override {}
    std::string getLogContext() override { return sid_; }
    std::string getFriendlyNameRef() override { return {}; }
    std::string getUniqueNameRef() override { return {}; }
    void setLastConsumedMessageIndexInternal(int64_t) override {}
    int64_t getLastConsumedMessageIndex() override { return -1; }
    void setNotificationLevelInternal(int32_t) override {}
    void notifyChannelUpdated(ZMChannelUpdate) override {}
    void notifyChannelDeleted() override {}

private:
    const std::string sid_;
    const std::shared_ptr<FakeMembers> members_ = std::make_shared<FakeMembers>();
};

class FakeMessage final : public IZMessage {
public:
    FakeMessage(std::shared_ptr<IZMChannel> channel, std::string author)
        : channel_(std::move(channel)), author_(std::move(author)) {}
    std::shared_ptr<IZMChannel> getChannel() const override { return channel_; }
    std::string getAuthor() const override { return author_; }

private:
    const std::shared_ptr<IZMChannel> channel_;
    const std::string author_;
};

using FakeUser = StubUser;

// The conversation list: records what the client asks, holds the cached
// conversations, and enters states when the test says so.
class FakeChannels final : public StubChannels {
public:
    explicit FakeChannels(std::shared_ptr<CallRecorder> calls) : calls_(std::move(calls)) {}

    void addChannel(std::shared_ptr<ZMChannelInternal> channel) {
        std::lock_guard<std::mutex> lock(mutex_);
        cached_[channel->getSid()] = std::move(channel);
    }
    void enter(int32_t state) {
        stateChanged()(previous_, state);
        previous_ = state;
    }
    void setToSynchronize(int32_t count) { toSynchronize_ = count; }

    void initialize(const std::string& mapName) override { calls_->record("channels.initialize " + mapName); }
    void deinitialize() override { calls_->record("channels.deinitialize"); }
    int32_t getChannelsToSynchronizeCount() override { return toSynchronize_; }
    std::shared_ptr<ZMChannelInternal> getCachedChannel(const std::string& sid) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = cached_.find(sid);
        return found == cached_.end() ? nullptr : found->second;
    }

private:
    const std::shared_ptr<CallRecorder> calls_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ZMChannelInternal>> cached_;
    int32_t previous_ = 0;
    std::atomic<int32_t> toSynchronize_{0};
};

class FakeUsers final : public ZMUsersInternal {
public:
    explicit FakeUsers(std::shared_ptr<CallRecorder> calls) : calls_(std::move(calls)) {}
    void fetch(const std::string& identity, const std::string& mapName, ZMCallback<std::shared_ptr<IZMUser>>) override {
        calls_->record("users.fetch " + identity + " " + mapName);
    }
    void fetchAndKeep(const std::string& identity, const std::string& mapName) override {
        calls_->record("users.fetchAndKeep " + identity + " " + mapName);
    }
    void deinitialize() override { calls_->record("users.deinitialize"); }
    void forgetUser(const std::shared_ptr<IZMUser>&) override {}
    void getChannelUserDescriptors(const std::string&, const std::string&, DescriptorPageCallback) override {}
    void getUserDescriptor(const std::string&, DescriptorCallback) override {}
    void getAndSubscribeUser(const std::string&, UserCallback) override {}
    std::list<std::shared_ptr<IZMUser>> getSubscribedUsers() override { return {}; }
    std::shared_ptr<IZMUser> getMyUser() override { return nullptr; }

private:
    const std::shared_ptr<CallRecorder> calls_;
};

class FakeRequester final : public StubRequester {
public:
    explicit FakeRequester(std::shared_ptr<CallRecorder> calls) : calls_(std::move(calls)) {}
    void shutdown() override { calls_->record("requester.shutdown"); }

private:
    const std::shared_ptr<CallRecorder> calls_;
};

class FakeLimits final : public IZMConversationLimits {
public:
    explicit FakeLimits(int32_t count) : count_(count) {}
    int32_t getMediaAttachmentsCountLimit() const override { return count_; }
    int32_t getMediaAttachmentSizeLimitInMb() const override { return 0; }
    int32_t getMediaAttachmentsTotalSizeLimitInMb() const override { return 0; }
    std::vector<std::string> getEmailBodiesAllowedMimeTypes() const override { return {}; }
    std::vector<std::string> getEmailHistoriesAllowedMimeTypes() const override { return {}; }

private:
    const int32_t count_;
};

// Records the client's factory calls with their arguments, in order, and
// makes fakes, but a real typing indicator on the client's executor.
class FakeObjectsFactory final : public StubObjectsFactory {
public:
    explicit FakeObjectsFactory(std::shared_ptr<CallRecorder> calls) : calls(std::move(calls)) {}

    const std::shared_ptr<CallRecorder> calls;
    std::shared_ptr<FakeChannels> channels;
    std::shared_ptr<FakeUsers> users;
    std::shared_ptr<ZMTypingIndicator> typing;

    std::shared_ptr<ZMChannelsInternal> createChannels(ClientRef client, const ZUri& channelsLink,
                                                       const ZUri& currentUserLink,
                                                       std::shared_ptr<ZMTypingIndicatorInternal> typingIndicator,
                                                       Requester requester, Results results,
                                                       const std::string& logId) override {
        calls->record("createChannels " + channelsLink.toString() + " " + currentUserLink.toString() + " " +
                      same(typingIndicator, typing) + " " + present(requester) + " " + present(results) + " " +
                      present(client.lock()) + " " + std::to_string(logId.size()));
        channels = std::make_shared<FakeChannels>(calls);
        return channels;
    }
    std::shared_ptr<ZMTypingIndicatorInternal> createTypingIndicator(std::shared_ptr<ZMClientInternal> client,
                                                                     std::weak_ptr<plexwire::IClient> transport,
                                                                     const ZUri& typingLink) override {
        calls->record("createTypingIndicator " + typingLink.toString() + " " + present(transport.lock()));
        std::weak_ptr<plexwire::IClient> weakTransport = transport;
        typing = std::make_shared<ZMTypingIndicator>(client, client->getExecutor(),
                                                     std::weak_ptr<IZNHttpTransport>(weakTransport.lock()), typingLink);
        return typing;
    }
    Results createResultsExecutor(std::weak_ptr<AbstractExecutor> executor) override {
        calls->record("createResultsExecutor");
        return std::make_shared<ZMResultsExecutor>(executor);
    }
    std::shared_ptr<ZMUsersInternal> createUsers(ClientRef client, Results results, Requester requester, int32_t limit,
                                                 const ZUri& usersLink, const std::string& myIdentity) override {
        calls->record("createUsers " + std::to_string(limit) + " " + usersLink.toString() + " " + myIdentity + " " +
                      present(requester) + " " + present(results) + " " + present(client.lock()));
        users = std::make_shared<FakeUsers>(calls);
        return users;
    }
    Requester createHTTPRequester(ClientRef client, std::weak_ptr<plexwire::IClient> transport,
                                  const ZUri& channelsLink, const ZUri& myChannelsLink, const ZUri& usersLink,
                                  const ZUri& receiptsLink, int32_t cacheSeconds, Results results) override {
        calls->record("createHTTPRequester " + channelsLink.toString() + " " + myChannelsLink.toString() + " " +
                      usersLink.toString() + " " + receiptsLink.toString() + " " + std::to_string(cacheSeconds) + " " +
                      present(transport.lock()) + " " + present(results) + " " + present(client.lock()));
        return std::make_shared<FakeRequester>(calls);
    }
    std::shared_ptr<IZMConversationLimits> createConversationLimits(const ClientConfiguration& configuration) override {
        calls->record("createConversationLimits " + std::to_string(configuration.mediaAttachmentsCountLimit));
        return std::make_shared<FakeLimits>(configuration.mediaAttachmentsCountLimit);
    }
    void shutdown() override { calls->record("factory.shutdown"); }

private:
    template <typename T>
    static std::string present(const T& pointer) {
        return pointer ? "set" : "empty";
    }
    template <typename A, typename B>
    static std::string same(const A& a, const B& b) {
        return a && a == b ? "same" : "other";
    }
};

// The push-registration client: records subscriptions and commits; the
// test decides each commit's outcome.
class FakeNotificationClient final : public notification::Client {
public:
    explicit FakeNotificationClient(std::shared_ptr<CallRecorder> calls) : calls_(std::move(calls)) {}

    void setNotificationId(notification::ChannelType, const std::string&) override {}
    void subscribe(const std::vector<notification::ChannelType>& channels, const std::string& messageType) override {
        std::string line = "push.subscribe " + messageType;
        for (auto channel : channels) line += " " + std::to_string(static_cast<int>(channel));
        calls_->record(line);
    }
    void unsubscribe(const std::vector<notification::ChannelType>&, const std::string&) override {}
    void updateToken(const std::string& token) override { calls_->record("push.updateToken " + token); }
    future<ZOperationResult<void>> commitChanges() override {
        calls_->record("push.commit");
        return resolvedFuture(commitResult);
    }
    future<ZOperationResult<void>> removeRegistrations(notification::ChannelType, const std::string&) override {
        return resolvedFuture(ZOperationResult<void>());
    }
    void handleNotification(notification::ChannelType, const std::string&) override {}

    ZOperationResult<void> commitResult;

private:
    const std::shared_ptr<CallRecorder> calls_;
};

// Every listener call as a line, with the thread it ran on.
class RecordingListener final : public IZMClientListener {
public:
    struct Call {
        std::string text;
        std::thread::id thread;
    };

    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const Call& call : calls_) out.push_back(call.text);
        return out;
    }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::shared_ptr<IZMResult>> failures() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }
    // Set while a call runs: two at once is a fault of the client.
    bool overlapped() const { return overlapped_; }
    bool waitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
    }

    void onClientSynchronization(ZMClientSynchronization value) override { add("sync " + std::to_string(value)); }
    void onError(std::shared_ptr<IZMResult>) override { add("error"); }
    void onNewMessageNotification(const std::string& channelSid, const std::string& messageSid,
                                  int32_t index) override {
        add("newMessage " + channelSid + " " + messageSid + " " + std::to_string(index));
    }
    void onAddedToChannelNotification(const std::string& sid) override { add("added " + sid); }
    void onRemovedFromChannelNotification(const std::string& sid) override { add("removed " + sid); }
    void onBadgeCountNotification(int32_t badge) override { add("badge " + std::to_string(badge)); }
    void onNotificationSubscribed() override { add("subscribed"); }
    void onNotificationFailed(std::shared_ptr<IZMResult> result) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failures_.push_back(result);
        }
        add("notificationFailed");
    }
    void onUserUpdated(std::shared_ptr<IZMUser> user, ZMUserUpdate update) override {
        add("userUpdated " + user->getIdentity() + " " + std::to_string(update));
    }
    void onChannelUpdated(std::shared_ptr<IZMChannel> channel, ZMChannelUpdate update) override {
        add("channelUpdated " + channel->getSid() + " " + std::to_string(update));
    }
    void onChannelAdded(std::shared_ptr<IZMChannel> channel) override { add("channelAdded " + channel->getSid()); }
    void onChannelDeleted(std::shared_ptr<IZMChannel> channel) override { add("channelDeleted " + channel->getSid()); }
    void onMessageUpdated(std::shared_ptr<IZMessage>, ZMMessageUpdate update) override {
        add("messageUpdated " + std::to_string(update));
    }
    void onMessageAdded(std::shared_ptr<IZMessage> message) override { add("messageAdded " + message->getAuthor()); }
    void onMessageDeleted(std::shared_ptr<IZMessage>) override { add("messageDeleted"); }
    void onMemberUpdated(std::shared_ptr<IZMember> member, ZMMemberUpdate update) override {
        add("memberUpdated " + member->getIdentity() + " " + std::to_string(update));
    }
    void onMemberAdded(std::shared_ptr<IZMember> member) override { add("memberAdded " + member->getIdentity()); }
    void onMemberDeleted(std::shared_ptr<IZMember> member) override { add("memberDeleted " + member->getIdentity()); }
    void onTypingStarted(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) override {
        add("typingStarted " + channel->getSid() + " " + member->getIdentity());
    }
    void onTypingEnded(std::shared_ptr<IZMChannel> channel, std::shared_ptr<IZMember> member) override {
        add("typingEnded " + channel->getSid() + " " + member->getIdentity());
    }
    void onUserSubscribed(std::shared_ptr<IZMUser> user) override { add("userSubscribed " + user->getIdentity()); }
    void onUserUnsubscribed(std::shared_ptr<IZMUser> user) override { add("userUnsubscribed " + user->getIdentity()); }

private:
    void add(std::string text) {
        if (running_.exchange(true)) overlapped_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back({std::move(text), std::this_thread::get_id()});
        }
        changed_.notify_all();
        running_ = false;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<std::shared_ptr<IZMResult>> failures_;
    std::atomic<bool> running_{false};
    std::atomic<bool> overlapped_{false};
};

}  // namespace qrx::testing
