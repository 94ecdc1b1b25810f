#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "foundation/ZLLoggable.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/activities/IZSStreamActivityObserver.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/IZSEntityLifetimeObserver.h"
#include "sync/core/IZSOpenable.h"
#include "sync/core/IZSStream.h"
#include "sync/core/IZSStreamObserver.h"
#include "sync/core/IZSSubscriptions.h"
#include "sync/core/ZSListenable.h"
#include "sync/entities/StreamOperation.h"
#include "sync/entities/ZSEntityBase.h"

namespace qrx {

// A synchronised message stream. Create, open, setTtl and removeStream run
// one at a time through the entity queue; a publish runs at once, beside the
// queue, and reports through its caller's promise. The stream keeps no data,
// no revision and no event id.
//
// Locks: the queue mutex before streamMutex_. Observers and the callers'
// continuations are called with neither held, so they may queue on this
// stream or on another entity.
class ZSStream final : public IZSStream,
                       public IZSStreamActivityObserver,
                       public ZSEntityBase<ZSStream, StreamOperation>,
                       public ZSListenable<IZSStreamObserver>,
                       public ZLLoggable,
                       public IZSOpenable<IZSStream> {
public:
    using OpenResult = IZSOpenable<IZSStream>::Result;

    // publishMessage with a null message.
    static constexpr int32_t kNullMessageCode = 54251;
    static constexpr const char kNullMessageMessage[] = "Message data may not be null";
    // A publish that cannot be sent; code 1400.
    static constexpr const char kNotOpenMessage[] = "Cannot publish: the stream is not open";
    static constexpr const char kExecutorGoneMessage[] = "Cannot publish: the client's executor is destroyed";

    ZSStream(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
             std::shared_ptr<IZSActivityExecutor> activityExecutor, std::weak_ptr<IZSSubscriptions> subscriptions,
             std::weak_ptr<IZSStreamObserver> observer);
    ~ZSStream() override;

    // IZSOpenable: the first action. The create's JSON value is kept with
    // the operation and not sent: a stream holds no data.
    future<OpenResult> create(const std::string& uniqueName, const std::string& purpose, const nlohmann::json& value,
                              int ttl, optional<std::chrono::milliseconds> timeout) override;
    // The strategy means nothing to a stream.
    future<OpenResult> open(const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy strategy,
                            optional<std::chrono::milliseconds> timeout) override;

    // IZSStream
    const std::string& getSid() const override;
    std::string getUniqueName() const override;
    optional<int64_t> getDateExpires() const override;
    future<PublishResult> publishMessage(nlohmann::json message) override;
    future<VoidResult> setTtl(int ttl) override;
    future<VoidResult> removeStream() override;
    void subscribe() override;
    void unsubscribe() override;

    // ZSSubscribable
    int getLastEventId() const override;
    const std::string& getObjectType() const override;
    void onSubscriptionUpdated(ZSSubscriptionState state) override;
    void onRemoteEvent(const std::string& type, nlohmann::json event, bool recordEventId) override;
    void onSubscriptionError(const ZErrorInfo& error) override;

    // IZSStreamActivityObserver
    void onStreamOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                        const std::string& url, const std::string& messagesUrl, optional<int64_t> dateExpires) override;
    void onMessagePublished(int activityId, const std::string& messageSid, const nlohmann::json& data,
                            PublishPromise& promise) override;
    void onStreamRemoved(int activityId) override;
    void onMetadataUpdated(int activityId, optional<int64_t> dateExpires) override;
    void onErrorOccurred(int activityId, const ZErrorInfo& error) override;
    void onOutOfBandError(PublishPromise& promise, const ZErrorInfo& error) override;

protected:
    std::shared_ptr<ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) override;
    void processError(const ZErrorInfo& error) override;

private:
    using OpenPromise = promise<OpenResult>;
    using VoidPromise = promise<VoidResult>;
    using CreateOperation = Operation<StreamOperation::Create, OpenPromise, nlohmann::json>;
    using OpenOperation = Operation<StreamOperation::Open, OpenPromise, std::string>;
    using RemoveOperation = Operation<StreamOperation::Remove, VoidPromise>;
    using SetTtlOperation = Operation<StreamOperation::SetTtl, VoidPromise>;

    template <typename Op>
    static Op& operationOf(const Action& action) {
        return static_cast<Op&>(*action.operation);
    }

    // The action that the activity's result finishes, out of the queue (the
    // next action has started when this returns); none for a late result.
    std::shared_ptr<Action> finish(int activityId);
    template <typename Activity, typename... Args>
    std::shared_ptr<ZSCoreDataActivity> startActivity(Action& action, Args&&... args);
    // Tells the removal once in the stream's life.
    void publishOnRemoved(bool ownRemoval);
    void notifyMessage(bool ownPublish, const std::string& sid, const nlohmann::json& data);

    const std::shared_ptr<IZSActivityExecutor> activityExecutor_;
    // Guards the identity fields of the base and messagesUrl_.
    mutable std::mutex streamMutex_;
    std::string messagesUrl_;
    std::atomic<bool> removed_{false};
};

}  // namespace qrx
