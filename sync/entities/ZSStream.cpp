/*
 * Public calls take one of two routes to the server. create, open, setTtl and removeStream wrap
 * the caller's promise in an operation and queue it; processAction later turns it into an
 * activity, whose answer comes back to an on... method with the activity's id, and finish trades
 * that id for the queued action so its promise can be resolved. publishMessage instead gives its
 * promise to the activity, which brings it back with the answer. Both routes depend on an earlier
 * create or open, because onStreamOpened stores the URLs that later requests are sent to. Remote
 * events reach the observers without touching the queue.
 */
#include "sync/entities/ZSStream.h"

#include <utility>

#include "foundation/SyncExecutor.h"
#include "sync/activities/ZSStreamCreateActivity.h"
#include "sync/activities/ZSStreamMetadataUpdateActivity.h"
#include "sync/activities/ZSStreamOpenActivity.h"
#include "sync/activities/ZSStreamPublishActivity.h"
#include "sync/activities/ZSStreamRemoveActivity.h"
#include "sync/activities/activityRules.h"
#include "sync/core/ZSStreamMetadata.h"
#include "sync/entities/makeEntityActivity.h"

namespace qrx {
namespace {

// Matched exactly against the type of a remote event; any other text ends as a warning in
// onRemoteEvent.
const char kMessagePublishedEvent[] = "stream_message_published";
const char kRemovedEvent[] = "stream_removed";

}  // namespace

ZSStream::ZSStream(std::weak_ptr<AbstractExecutor> executor,
                   std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
                   std::shared_ptr<IZSActivityExecutor> activityExecutor, std::weak_ptr<IZSSubscriptions> subscriptions,
                   std::weak_ptr<IZSStreamObserver> observer)
    : ZSEntityBase(std::move(executor), std::move(lifetimeObserver), std::move(subscriptions)),
      ZSListenable(observer),
      ZLLoggable(logmodule::kTessel, "Stream"),
      activityExecutor_(std::move(activityExecutor)) {
    log(LogLevel::Info) << "constructed";
}

ZSStream::~ZSStream() { log(LogLevel::Info) << "destructed"; }

future<ZSStream::OpenResult> ZSStream::create(const std::string& uniqueName, const std::string& purpose,
                                              const nlohmann::json& value, int ttl,
                                              optional<std::chrono::milliseconds> timeout) {
    log(LogLevel::Info) << "Create: unique name: " << uniqueName << " purpose: " << purpose;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        // An empty name leaves uniqueName_ as it was, so a stream that never had one passes
        // nullopt to the create activity, not an empty string. processAction reads the field when
        // the action starts; the name does not travel in the operation.
        if (!uniqueName.empty()) uniqueName_ = uniqueName;
        if (!purpose.empty()) purpose_ = purpose;
    }
    setActionTimeout(timeout);
    OpenPromise caller(executors::Sync::instance());
    // The future has to be taken before the promise is moved into the operation below; after the
    // move, caller no longer has a state to give out.
    future<OpenResult> result = caller.getFuture();
    addAction(makeAction(CreateOperation(std::move(caller), std::make_shared<ZSStreamMetadata>(ttl), value), true));
    return result;
}

future<ZSStream::OpenResult> ZSStream::open(const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy,
                                            optional<std::chrono::milliseconds> timeout) {
    log(LogLevel::Info) << "Open: " << id;
    setActionTimeout(timeout);
    OpenPromise caller(executors::Sync::instance());
    future<OpenResult> result = caller.getFuture();
    // noErrorReport silences only the observers: onErrorOccurred skips onError for this action but
    // still fails the caller's future. An empty id is not rejected here; processAction starts no
    // activity for it.
    addAction(makeAction(OpenOperation(std::move(caller), nullptr, id), !noErrorReport));
    return result;
}

const std::string& ZSStream::getSid() const { return sid_; }

std::string ZSStream::getUniqueName() const {
    std::lock_guard<std::mutex> lock(streamMutex_);
    return uniqueName_.value_or(std::string());
}

optional<int64_t> ZSStream::getDateExpires() const {
    std::lock_guard<std::mutex> lock(streamMutex_);
    return dateExpires_;
}

future<ZSStream::PublishResult> ZSStream::publishMessage(nlohmann::json message) {
    log(LogLevel::Info) << "API: publishMessage";
    // Bound to the stream's own executor, unlike the promises of the queued operations. Every
    // early exit below answers it with an error result, so the caller gets a value to inspect and
    // not an exception.
    PublishPromise caller(executor_);
    future<PublishResult> result = caller.getFuture();
    // Only JSON null is refused; an empty object or an empty string passes this test.
    if (message.is_null()) {
        caller.setValue(PublishResult::fromError(ZErrorInfo(400, kNullMessageCode, kNullMessageMessage)));
        return result;
    }
    std::string messagesUrl;
    {
        // The URL is copied so that the lock is released before the activity is made. It is empty
        // until onStreamOpened has run, which is how a stream that is not open is recognised.
        std::lock_guard<std::mutex> lock(streamMutex_);
        messagesUrl = messagesUrl_;
    }
    // Either way nothing is sent and nothing would ever answer the caller.
    if (messagesUrl.empty()) {
        caller.setValue(PublishResult::fromError(ZErrorInfo(0, activity_rules::kLocalFailureCode, kNotOpenMessage)));
        return result;
    }
    // The activity takes the caller's promise only once it is made; its id is
    // not kept.
    const int id = activityExecutor_->nextActivityId();
    // std::move only casts here. makeEntityActivity returns null before it forwards its arguments,
    // so on that path caller still owns its state and can be answered below.
    if (!makeEntityActivity<ZSStreamPublishActivity>(*activityExecutor_, id,
                                                     std::weak_ptr<IZSStreamActivityObserver>(weak_from_this()),
                                                     std::move(messagesUrl), std::move(message), std::move(caller))) {
        caller.setValue(
            PublishResult::fromError(ZErrorInfo(0, activity_rules::kLocalFailureCode, kExecutorGoneMessage)));
    }
    return result;
}

future<ZSStream::VoidResult> ZSStream::setTtl(int ttl) {
    log(LogLevel::Info) << "API: setTtl: ttl: " << ttl;
    VoidPromise caller(executors::Sync::instance());
    future<VoidResult> result = caller.getFuture();
    // A ttl change still waiting in the queue is absorbed by the newer one. With setTtl(60)
    // waiting, setTtl(300) takes over its callers and keeps its own ttl, so one request with 300
    // answers both futures.
    addAction(makeAction(SetTtlOperation(std::move(caller), std::make_shared<ZSStreamMetadata>(ttl)), true),
              [](const std::shared_ptr<Action>& queued, const std::shared_ptr<Action>& added) {
                  // The kind must be tested before the cast, which is unchecked. The added action
                  // needs no test, since it was made as a SetTtlOperation just above.
                  if (queued->operation->kind != StreamOperation::SetTtl) return false;
                  operationOf<SetTtlOperation>(*added).mergeFrom(operationOf<SetTtlOperation>(*queued));
                  return true;
              });
    return result;
}

future<ZSStream::VoidResult> ZSStream::removeStream() {
    log(LogLevel::Info) << "API: removeStream";
    VoidPromise caller(executors::Sync::instance());
    future<VoidResult> result = caller.getFuture();
    addAction(makeAction(RemoveOperation(std::move(caller), nullptr), true));
    return result;
}

void ZSStream::subscribe() {
    log(LogLevel::Info) << "subscribe";
    addSubscription();
}

void ZSStream::unsubscribe() {
    log(LogLevel::Info) << "unsubscribe";
    removeSubscription();
}

// A constant, in keeping with onRemoteEvent, which ignores its flag for recording event ids.
int ZSStream::getLastEventId() const { return -1; }

const std::string& ZSStream::getObjectType() const {
    static const std::string kType = "stream";
    return kType;
}

// Remote events and subscription changes.

void ZSStream::onSubscriptionUpdated(ZSSubscriptionState state) {
    notifyListeners(
        [state](const std::shared_ptr<IZSStreamObserver>& observer) { observer->onSubscriptionStateChanged(state); });
}

void ZSStream::onSubscriptionError(const ZErrorInfo& error) {
    // A 404 status on the subscription is taken to mean that the stream no longer exists, and is
    // told as a removal by somebody else. Other errors are not passed on from here.
    if (error.status == 404) publishOnRemoved(false);
}

void ZSStream::onRemoteEvent(const std::string& type, nlohmann::json event, bool) {
    log(LogLevel::Info) << "Notification arrived: " << type;
    if (type == kMessagePublishedEvent) {
        // A missing or non-text sid raises the JSON error to the subscriptions.
        const std::string sid = event.at("message_sid").get<std::string>();
        // The data may be absent, unlike the sid; observers then receive a message holding JSON
        // null.
        auto data = event.find("message_data");
        notifyMessage(false, sid, data != event.end() ? *data : nlohmann::json());
    } else if (type == kRemovedEvent) {
        publishOnRemoved(false);
    } else {
        log(LogLevel::Warning) << "onRemoteEvent: Event of unknown type arrived: " << type;
    }
}

// Results of the activities.

std::shared_ptr<ZSStream::Action> ZSStream::finish(int activityId) {
    std::shared_ptr<Action> finished;
    // The callback only keeps the action, so promises are resolved by the caller of finish after
    // completeAction has returned. If the callback is not run, the result stays null and callers
    // treat the answer as late.
    completeAction(activityId, [&finished](const std::shared_ptr<Action>& action) { finished = action; });
    return finished;
}

void ZSStream::onStreamOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                              const std::string& url, const std::string& messagesUrl, optional<int64_t> dateExpires) {
    log(LogLevel::Info) << "opened sid: " << sid << " name: " << uniqueName.value_or(std::string());
    {
        // The fields must be stored before finish, which lets the next action start. In the other
        // order, a setTtl queued behind the open could read an empty url_ in processAction and get
        // no activity.
        std::lock_guard<std::mutex> lock(streamMutex_);
        sid_ = sid;
        uniqueName_ = uniqueName;
        url_ = url;
        messagesUrl_ = messagesUrl;
        dateExpires_ = dateExpires;
    }
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    // The result shares ownership of the stream, so it can be built only while an owner remains.
    // self also keeps the stream alive while the callers' continuations run.
    std::shared_ptr<ZSStream> self = weak_from_this().lock();
    if (!self) return;
    const OpenResult opened = OpenResult::fromValue(self);
    // Create and Open operations are different types behind one base, so the kind decides which
    // unchecked cast is valid.
    if (finished->operation->kind == StreamOperation::Create) {
        operationOf<CreateOperation>(*finished).resolve(opened);
    } else if (finished->operation->kind == StreamOperation::Open) {
        operationOf<OpenOperation>(*finished).resolve(opened);
    }
}

void ZSStream::onMessagePublished(int, const std::string& messageSid, const nlohmann::json& data,
                                  PublishPromise& promise) {
    log(LogLevel::Info) << "publish succeeded, SID: " << messageSid;
    // Observers hear of the message before the publisher's future is set. The activity id is
    // ignored because a publish has no action in the queue to finish.
    notifyMessage(true, messageSid, data);
    promise.setValue(PublishResult::fromValue(messageSid));
}

void ZSStream::onStreamRemoved(int activityId) {
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Info) << "remove succeeded";
    // If a remote removal event came first, this tells the observers nothing more, yet the
    // caller's future below still succeeds.
    publishOnRemoved(true);
    if (finished->operation->kind == StreamOperation::Remove) {
        operationOf<RemoveOperation>(*finished).resolve(VoidResult::succeeded());
    }
}

void ZSStream::onMetadataUpdated(int activityId, optional<int64_t> dateExpires) {
    {
        // Stored before the promise is resolved, so a continuation that calls getDateExpires sees
        // the new date. A late answer updates the date too.
        std::lock_guard<std::mutex> lock(streamMutex_);
        dateExpires_ = dateExpires;
    }
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Info) << "metadata updated";
    if (finished->operation->kind == StreamOperation::SetTtl) {
        operationOf<SetTtlOperation>(*finished).resolve(VoidResult::succeeded());
    }
}

void ZSStream::onErrorOccurred(int activityId, const ZErrorInfo& error) {
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Warning) << "request " << activityId << " error code " << error.code << ": " << error.message;
    if (finished->reportErrors) {
        notifyListeners([&error](const std::shared_ptr<IZSStreamObserver>& observer) { observer->onError(error); });
    }
    // Fails all callers waiting on the operation, including those taken over from ttl changes it
    // replaced, whether or not observers were told.
    finished->operation->failWaiters(error);
}

void ZSStream::onOutOfBandError(PublishPromise& promise, const ZErrorInfo& error) {
    log(LogLevel::Warning) << "publish failed with error code " << error.code << ": " << error.message;
    // A publish has no reportErrors flag, so its failures go to the observers as well as to the
    // caller.
    notifyListeners([&error](const std::shared_ptr<IZSStreamObserver>& observer) { observer->onError(error); });
    promise.setValue(PublishResult::fromError(error));
}

void ZSStream::processError(const ZErrorInfo& error) {
    log(LogLevel::Warning) << "processError"
                           << ": " << toString(error);
    notifyListeners([&error](const std::shared_ptr<IZSStreamObserver>& observer) { observer->onError(error); });
}

// The queue's side.

std::shared_ptr<ZSCoreDataActivity> ZSStream::processAction(const std::shared_ptr<Action>& action) {
    // The fields are copied and the activity made without streamMutex_: an
    // activity's own mutex comes before it.
    std::string url;
    optional<std::string> uniqueName;
    {
        std::lock_guard<std::mutex> lock(streamMutex_);
        url = url_;
        uniqueName = uniqueName_;
    }
    // The activity stays null, and null is returned, when the action lacks its id or URL or when
    // the client's executor is gone.
    const StreamOperation::Operation kind = action->operation->kind;
    std::shared_ptr<ZSCoreDataActivity> activity;
    switch (kind) {
        case StreamOperation::Create:
            // Create needs no URL check, as its answer is what supplies the URL.
            activity = startActivity<ZSStreamCreateActivity>(*action, uniqueName, action->operation->metadata);
            if (activity) {
                log(LogLevel::Info) << "create action id: " << action->id << ", name: '"
                                    << uniqueName.value_or("[nullopt]");
            }
            break;
        case StreamOperation::Open: {
            const std::string& id = std::get<0>(operationOf<OpenOperation>(*action).arguments);
            if (id.empty()) break;
            activity = startActivity<ZSStreamOpenActivity>(*action, id);
            if (activity) {
                log(LogLevel::Info) << "open (" << static_cast<int>(kind) << ") action id: " << action->id
                                    << " id: " << id;
            }
            break;
        }
        case StreamOperation::Remove:
            // Without a URL there is nothing to address the removal to; the ttl update below
            // follows the same rule.
            if (url.empty()) break;
            activity = startActivity<ZSStreamRemoveActivity>(*action, url);
            if (activity) log(LogLevel::Info) << "remove action id: " << action->id << " uri: " << url;
            break;
        case StreamOperation::SetTtl:
            if (url.empty()) break;
            activity = startActivity<ZSStreamMetadataUpdateActivity>(*action, url, action->operation->metadata);
            if (activity) log(LogLevel::Info) << "update metadata action id: " << action->id << " uri: " << url;
            break;
    }
    return activity;
}

template <typename Activity, typename... Args>
std::shared_ptr<ZSCoreDataActivity> ZSStream::startActivity(Action& action, Args&&... args) {
    // The id goes into the action before the activity exists, because makeEntityActivity hands the
    // activity over for execution before returning. An answer may then arrive early, and finish
    // must already be able to match it.
    action.id = activityExecutor_->nextActivityId();
    return makeEntityActivity<Activity>(*activityExecutor_, action.id,
                                        std::weak_ptr<IZSStreamActivityObserver>(weak_from_this()),
                                        std::forward<Args>(args)...);
}

// Observers.

void ZSStream::publishOnRemoved(bool ownRemoval) {
    // exchange returns the previous value, so among concurrent calls just one sees false and
    // notifies. The first report also fixes ownRemoval: a remote event followed by the answer to
    // our own request is told once, with false.
    if (removed_.exchange(true)) return;
    notifyListeners(
        [ownRemoval](const std::shared_ptr<IZSStreamObserver>& observer) { observer->onRemoved(ownRemoval); });
}

void ZSStream::notifyMessage(bool ownPublish, const std::string& sid, const nlohmann::json& data) {
    // One immutable message is shared by the observers, so none can alter what another sees.
    auto message = std::make_shared<const tessel::StreamMessage>(sid, data);
    notifyListeners([ownPublish, &message](const std::shared_ptr<IZSStreamObserver>& observer) {
        observer->onMessagePublished(ownPublish, message);
    });
}

}  // namespace qrx
