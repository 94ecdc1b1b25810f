/*
 * Keeps a client-side copy of one synchronised document and turns calls on it into queued actions.
 * A call wraps its promise in an operation and queues it; processAction later starts the matching
 * activity, whose outcome comes back through a callback carrying the activity id, and that
 * callback finishes the action and answers the waiters. Updates, reads, mutations and remote
 * update events pass through applyIfNewer, which lets lastEventId_ only grow, while opening sets
 * the state outright. documentMutex_ guards the fields and is released before observers or waiters
 * are called. Where both mutexes are needed, announceMutex_ is taken first.
 */
#include "sync/entities/ZSDocument.h"

#include <utility>

#include "foundation/SyncExecutor.h"
#include "foundation/jsonInput.h"
#include "sync/activities/ZSDocumentCreateActivity.h"
#include "sync/activities/ZSDocumentMetadataUpdateActivity.h"
#include "sync/activities/ZSDocumentMutateActivity.h"
#include "sync/activities/ZSDocumentOpenActivity.h"
#include "sync/activities/ZSDocumentReadActivity.h"
#include "sync/activities/ZSDocumentRemoveActivity.h"
#include "sync/activities/ZSDocumentUpdateActivity.h"
#include "sync/activities/getJsonTimestamp.h"
#include "sync/entities/makeEntityActivity.h"

namespace qrx {
namespace {

const char kNullopt[] = "[nullopt]";
const char kUpdatedEvent[] = "document_updated";
const char kRemovedEvent[] = "document_removed";

// Used for log lines only: the marker lets a reader tell an absent name from an empty one.
std::string orNullopt(const optional<std::string>& text) { return text ? *text : kNullopt; }

// The caller's metadata is copied: superseding may fill in its ttl.
std::shared_ptr<ZSObjectMetadata> copyOf(const std::shared_ptr<ZSDocumentMetadata>& metadata) {
    // Null metadata is legal and stays null, so an operation can tell that the caller gave none.
    if (!metadata) return nullptr;
    return std::make_shared<ZSDocumentMetadata>(*metadata);
}

}  // namespace

ZSDocument::ZSDocument(std::weak_ptr<AbstractExecutor> executor,
                       std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
                       std::shared_ptr<IZSActivityExecutor> activityExecutor,
                       std::weak_ptr<IZSSubscriptions> subscriptions, std::weak_ptr<IZSDocumentObserver> observer)
    : ZSEntityBase(std::move(executor), std::move(lifetimeObserver), std::move(subscriptions)),
      ZSListenable(observer),
      ZLLoggable(logmodule::kTessel, "Document"),
      activityExecutor_(std::move(activityExecutor)),
      cache_(std::make_shared<ZSEntityCache<bool>>()) {
    log(LogLevel::Info) << "constructed";
}

ZSDocument::~ZSDocument() { log(LogLevel::Info) << "destructed"; }

future<ZSDocument::OpenResult> ZSDocument::create(const std::string& uniqueName, const std::string& purpose,
                                                  const nlohmann::json& data, int ttl,
                                                  optional<std::chrono::milliseconds> timeout) {
    log(LogLevel::Info) << "Create: unique name: " << uniqueName << " purpose: " << purpose << " ttl: " << ttl;
    {
        // Name and purpose are kept in the fields, not in the operation; processAction reads them
        // from there when the create action runs. An empty string leaves the field as it was, so
        // on a fresh document the activity gets nullopt rather than "".
        std::lock_guard<std::mutex> lock(documentMutex_);
        if (!uniqueName.empty()) uniqueName_ = uniqueName;
        if (!purpose.empty()) purpose_ = purpose;
    }
    setActionTimeout(timeout);
    OpenPromise caller(executors::Sync::instance());
    // The future has to be taken first, because the promise is moved into the operation when the
    // action is made. The other calls keep the same order.
    future<OpenResult> result = caller.getFuture();
    addAction(makeAction(CreateOperation(std::move(caller), std::make_shared<ZSDocumentMetadata>(ttl), data), true));
    return result;
}

future<ZSDocument::OpenResult> ZSDocument::open(const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy,
                                                optional<std::chrono::milliseconds> timeout) {
    log(LogLevel::Info) << "Open: " << id;
    setActionTimeout(timeout);
    OpenPromise caller(executors::Sync::instance());
    future<OpenResult> result = caller.getFuture();
    // The last argument of makeAction becomes the action's reportErrors flag, which
    // onErrorOccurred checks before telling observers. With noErrorReport set, a failed open is
    // still reported through the returned future.
    addAction(makeAction(OpenOperation(std::move(caller), nullptr, id), !noErrorReport));
    return result;
}

const std::string& ZSDocument::getSid() const { return sid_; }

std::string ZSDocument::getUniqueName() const {
    std::lock_guard<std::mutex> lock(documentMutex_);
    // An absent name and an empty one look the same to the caller.
    return uniqueName_.value_or(std::string());
}

std::string ZSDocument::getPurpose() const {
    std::lock_guard<std::mutex> lock(documentMutex_);
    return purpose_.value_or(std::string());
}

optional<int64_t> ZSDocument::getDateExpires() const {
    std::lock_guard<std::mutex> lock(documentMutex_);
    return dateExpires_;
}

optional<int64_t> ZSDocument::getDateUpdated() const {
    std::lock_guard<std::mutex> lock(documentMutex_);
    return dateUpdated_;
}

// Gives JSON null while the cache holds no snapshot, for example before the document has been
// opened.
nlohmann::json ZSDocument::getData() const { return currentData(); }

future<ZSDocument::VoidResult> ZSDocument::setTtl(int ttl) {
    log(LogLevel::Info) << "API: setTtl: ttl: " << ttl;
    VoidPromise caller(executors::Sync::instance());
    future<VoidResult> result = caller.getFuture();
    // The callback compares a queued action with the new one. It returns true once the new
    // operation has merged from a queued SetTtl, and false for other kinds, which it leaves
    // untouched. With setTtl(60) still queued, setTtl(120) merges from it.
    addAction(makeAction(SetTtlOperation(std::move(caller), std::make_shared<ZSDocumentMetadata>(ttl)), true),
              [](const std::shared_ptr<Action>& queued, const std::shared_ptr<Action>& added) {
                  if (queued->operation->kind != DocumentOperation::SetTtl) return false;
                  operationOf<SetTtlOperation>(*added).mergeFrom(operationOf<SetTtlOperation>(*queued));
                  return true;
              });
    return result;
}

future<ZSDocument::DataResult> ZSDocument::setData(nlohmann::json data, std::shared_ptr<ZSDocumentMetadata> metadata) {
    log(LogLevel::Info) << "API: setData";
    // Data results are delivered through executor_, whereas open and void results use the
    // synchronous executor.
    DataPromise caller(executor_);
    future<DataResult> result = caller.getFuture();
    // Null is refused at once, with status 400 and nothing queued. Elsewhere in this class null
    // means that there is no data, or that a mutator wants no change, so it can't also be a
    // document's content.
    if (data.is_null()) {
        caller.setValue(DataResult::fromError(ZErrorInfo(400, kNullDataCode, kNullDataMessage)));
        return result;
    }
    addAction(makeAction(SetDataOperation(std::move(caller), copyOf(metadata), std::move(data)), true),
              [](const std::shared_ptr<Action>& queued, const std::shared_ptr<Action>& added) {
                  // A full write replaces whatever the document held, so a queued mutation is
                  // superseded just like a queued write. Remove, SetTtl and the other kinds are
                  // independent of the data and are left alone.
                  SetDataOperation& newer = operationOf<SetDataOperation>(*added);
                  switch (queued->operation->kind) {
                      case DocumentOperation::SetData:
                          newer.mergeFrom(operationOf<SetDataOperation>(*queued));
                          return true;
                      case DocumentOperation::Mutate:
                          newer.mergeFrom(operationOf<MutateOperation>(*queued));
                          return true;
                      default:
                          return false;
                  }
              });
    return result;
}

future<ZSDocument::DataResult> ZSDocument::mutateData(std::shared_ptr<IZSMutator> mutator,
                                                      std::shared_ptr<ZSDocumentMetadata> metadata) {
    log(LogLevel::Info) << "API: mutateData";
    DataPromise caller(executor_);
    future<DataResult> result = caller.getFuture();
    // No merge callback is passed, because each mutator works on the outcome of the one before. If
    // two queued mutations each add 1 to a counter, merging them would lose one of the increments.
    addAction(makeAction(MutateOperation(std::move(caller), copyOf(metadata), std::move(mutator)), true));
    return result;
}

future<ZSDocument::VoidResult> ZSDocument::removeDocument() {
    log(LogLevel::Info) << "API: removeDocument";
    VoidPromise caller(executors::Sync::instance());
    future<VoidResult> result = caller.getFuture();
    // Takes no metadata; processAction needs only the document's url for a removal.
    addAction(makeAction(RemoveOperation(std::move(caller), nullptr), true));
    return result;
}

void ZSDocument::subscribe() {
    log(LogLevel::Info) << "subscribe";
    addSubscription();
}

void ZSDocument::unsubscribe() {
    log(LogLevel::Info) << "unsubscribe";
    removeSubscription();
    cache_->clearItems();
}

void ZSDocument::updateFrom(const std::shared_ptr<IZSEntity>& other) {
    log(LogLevel::Info) << "updateFrom";
    // Another entity type, null and the document itself are ignored. Only the cached snapshot is
    // offered to this cache; url_, revision_ and lastEventId_ keep their own values.
    auto document = std::dynamic_pointer_cast<ZSDocument>(other);
    if (!document || document.get() == this) return;
    if (std::shared_ptr<CachedEntity> snapshot = document->cache_->current()) cache_->update(snapshot, false);
}

int ZSDocument::getLastEventId() const {
    std::lock_guard<std::mutex> lock(documentMutex_);
    return lastEventId_;
}

const std::string& ZSDocument::getObjectType() const {
    // A static local, so the returned reference stays valid after the call.
    static const std::string kType = "document";
    return kType;
}

// Results of the activities.

std::shared_ptr<ZSDocument::Action> ZSDocument::finish(int activityId) {
    // Stays null if completeAction doesn't hand over an action for this id. Each caller must
    // therefore test the result before touching the operation.
    std::shared_ptr<Action> finished;
    completeAction(activityId, [&finished](const std::shared_ptr<Action>& action) { finished = action; });
    return finished;
}

void ZSDocument::onDocumentOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                                  const std::string& url, const std::string& revision, int32_t lastEventId,
                                  optional<int64_t> dateExpires, optional<int64_t> dateUpdated,
                                  const nlohmann::json& data) {
    log(LogLevel::Info) << "opened. Sid: " << sid << " name: " << uniqueName.value_or(std::string());
    // Held to the end of the callback, so the new state and the answer to the waiters aren't
    // interleaved with another thread's announcement. It is recursive, so code called from here
    // may enter another announcing method on the same thread.
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    {
        std::lock_guard<std::mutex> lock(documentMutex_);
        // Everything is overwritten without comparing event ids, unlike in applyIfNewer: an open
        // result is the starting point that later ids are measured against. An absent name or date
        // clears the previous one.
        sid_ = sid;
        uniqueName_ = uniqueName;
        url_ = url;
        revision_ = revision;
        lastEventId_ = lastEventId;
        dateExpires_ = dateExpires;
        dateUpdated_ = dateUpdated;
        // Updated under documentMutex_ so that the fields and the snapshot change together.
        cache_->update(std::make_shared<CachedEntity>(sid, data, revision, lastEventId, dateExpires, dateUpdated),
                       false);
    }
    // The state is stored before the action is finished, so an action processed afterwards finds
    // url_ filled in. If there is no action to finish, the state is kept and nobody is answered.
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    // The result carries a shared_ptr to this document, which has to come from weak_from_this() so
    // that it shares ownership with the existing holders.
    std::shared_ptr<ZSDocument> self = weak_from_this().lock();
    if (!self) return;
    const OpenResult opened = OpenResult::fromValue(self);
    // Create and open both end in this callback, but their operations are different types, so the
    // kind must be checked before the cast.
    if (finished->operation->kind == DocumentOperation::Create) {
        operationOf<CreateOperation>(*finished).resolve(opened);
    } else if (finished->operation->kind == DocumentOperation::Open) {
        operationOf<OpenOperation>(*finished).resolve(opened);
    }
}

void ZSDocument::onDocumentUpdated(int activityId, const std::string& revision, int32_t lastEventId,
                                   const nlohmann::json& data, optional<int64_t> dateExpires,
                                   optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    // Must be read before applyIfNewer replaces the snapshot, or observers would get the new data
    // as the old. announceMutex_ is already held, so another announcing callback can't change the
    // data between this read and the notification.
    const nlohmann::json oldData = currentData();
    const bool applied = applyIfNewer(lastEventId, revision, data, dateExpires, dateUpdated);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (finished) log(LogLevel::Info) << "update succeeded";
    // A stale result is not what the document holds: telling it would make
    // the observers take older data for the current one.
    if (applied) notifyUpdated(true, data, oldData);
    // The writer is answered even if the result was stale. If a remote event with id 8 was applied
    // first, the update's own result with id 8 is not announced again, yet the write did succeed
    // and its future must complete.
    if (finished && finished->operation->kind == DocumentOperation::SetData) {
        operationOf<SetDataOperation>(*finished).resolve(DataResult::fromValue(data));
    }
}

void ZSDocument::onDocumentRead(int activityId, const nlohmann::json& data, const std::string& revision,
                                int32_t lastEventId, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    const nlohmann::json oldData = currentData();
    const bool changed = applyIfNewer(lastEventId, revision, data, dateExpires, dateUpdated);
    // Nobody waits on a read: it only refreshes the state for the mutation after it.
    finish(activityId);
    // Passed as a foreign change: a read only discovers what happened on the service.
    if (changed) notifyUpdated(false, data, oldData);
}

void ZSDocument::onDocumentRemoved(int activityId) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    const std::shared_ptr<Action> finished = finish(activityId);
    // Without a finished action nothing is announced here.
    if (!finished) return;
    log(LogLevel::Info) << "remove succeeded";
    // Observers hear of the removal before the caller's future is resolved.
    publishOnRemoved(true);
    if (finished->operation->kind == DocumentOperation::Remove) {
        operationOf<RemoveOperation>(*finished).resolve(VoidResult::succeeded());
    }
}

void ZSDocument::onMetadataUpdated(int activityId, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    {
        // The cached snapshot keeps its dates until the next data change.
        std::lock_guard<std::mutex> lock(documentMutex_);
        // A date missing from the answer means no news, so the known value stays instead of being
        // cleared.
        if (dateExpires) dateExpires_ = dateExpires;
        if (dateUpdated) dateUpdated_ = dateUpdated;
    }
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Info) << "metadata updated";
    if (finished->operation->kind == DocumentOperation::SetTtl) {
        operationOf<SetTtlOperation>(*finished).resolve(VoidResult::succeeded());
    }
}

void ZSDocument::onMutationSucceeded(int activityId, const nlohmann::json& data, optional<int64_t> dateExpires,
                                     optional<int64_t> dateUpdated, const std::string& revision, int32_t lastEventId) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    const nlohmann::json oldData = currentData();
    // data is the mutated document as the callback delivers it. As with a plain write, observers
    // hear of it only if its event id is newer, while the waiters get it either way.
    const bool applied = applyIfNewer(lastEventId, revision, data, dateExpires, dateUpdated);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (finished) log(LogLevel::Info) << "mutation succeeded";
    if (applied) notifyUpdated(true, data, oldData);
    if (finished && finished->operation->kind == DocumentOperation::Mutate) {
        operationOf<MutateOperation>(*finished).resolve(DataResult::fromValue(data));
    }
}

void ZSDocument::onMutationNeedsRetry(int activityId) {
    replaceAction(activityId, [this](const std::shared_ptr<Action>& failed) {
        ActionReplaceHelper helper;
        // An empty helper, with no replacement actions, is returned for other kinds: only a
        // mutation can be run again on fresh data.
        if (failed->operation->kind != DocumentOperation::Mutate) return helper;
        MutateOperation& lost = operationOf<MutateOperation>(*failed);
        // Nobody waits on the read: it brings the data and the revision up to
        // the service's, on which the mutator then runs again.
        helper.add(makeAction(ReadOperation(DataPromise(executors::Sync::instance()), nullptr), true));
        // Must follow the read, since processMutate takes data and revision from the snapshot that
        // the read refreshes. The waiters move to the new action, so the original callers' futures
        // are answered by the retry; the metadata and the mutator are carried over unchanged.
        helper.add(
            makeAction(MutateOperation(std::move(lost.waiters), lost.metadata, std::get<0>(lost.arguments)), true));
        return helper;
    });
}

void ZSDocument::onErrorOccurred(int activityId, const ZErrorInfo& error) {
    std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
    const std::shared_ptr<Action> finished = finish(activityId);
    if (!finished) return;
    log(LogLevel::Warning) << "request " << activityId << " error code " << error.code << ": " << error.message;
    // A read that finds the document gone is news about the document rather than a failed request,
    // so observers get onRemoved with ownRemoval false instead of onError.
    if (finished->operation->kind == DocumentOperation::Read && error.code == kDocumentRemovedCode) {
        publishOnRemoved(false);
    } else if (finished->reportErrors) {
        notifyListeners([&error](const std::shared_ptr<IZSDocumentObserver>& observer) { observer->onError(error); });
    }
    // Waiters are failed whatever reportErrors says: the flag silences only the observers.
    finished->operation->failWaiters(error);
}

void ZSDocument::processError(const ZErrorInfo& error) {
    log(LogLevel::Warning) << "processError"
                           << ": " << toString(error);
    // This error belongs to no action, so there is nothing to finish and no waiter to fail.
    notifyListeners([&error](const std::shared_ptr<IZSDocumentObserver>& observer) { observer->onError(error); });
}

// Remote events and subscription changes.

void ZSDocument::onSubscriptionUpdated(ZSSubscriptionState state) {
    // The revision is copied so that documentMutex_ is free while observers run. It isn't
    // recursive, and an observer calling a getter such as getPurpose() would otherwise deadlock.
    std::string revision;
    {
        std::lock_guard<std::mutex> lock(documentMutex_);
        revision = revision_;
    }
    notifyListeners([state, &revision](const std::shared_ptr<IZSDocumentObserver>& observer) {
        observer->onSubscriptionStateChanged(state, revision);
    });
}

void ZSDocument::onSubscriptionError(const ZErrorInfo& error) {
    // Not found means that the document no longer exists on the service, so it is treated as a
    // removal by someone else. Other statuses cause no action here.
    if (error.status == 404) publishOnRemoved(false);
}

void ZSDocument::onRemoteEvent(const std::string& type, nlohmann::json event, bool) {
    log(LogLevel::Info) << "Notification arrived: " << type;
    if (type == kUpdatedEvent) {
        std::lock_guard<std::recursive_mutex> announcing(announceMutex_);
        const nlohmann::json oldData = currentData();
        // The event is parsed into locals first. If a field is missing or has the wrong type, at()
        // or get() throws and the handler returns with the document's state unchanged.
        int32_t eventId = 0;
        std::string revision;
        nlohmann::json data;
        optional<int64_t> dateExpires;
        optional<int64_t> dateUpdated;
        try {
            dateExpires = getJsonTimestamp(event, "date_expires");
            // The event's creation time serves as the document's update time.
            dateUpdated = getJsonTimestamp(event, "date_created");
            eventId = jsonInteger<int32_t>(event.at("id"));
            revision = event.at("document_revision").get<std::string>();
            // The event was passed by value, so its data can be moved out instead of copied.
            data = std::move(event.at("document_data"));
        } catch (const nlohmann::json::exception& error) {
            log(LogLevel::Critical) << "onRemoteEvent: Failed to parse UPDATE event: " << error.what();
            return;
        }
        // This also filters the echo of the document's own writes: once an own update with id 8
        // has been applied, a remote event with id 8 is dropped and observers aren't told twice.
        if (applyIfNewer(eventId, revision, data, dateExpires, dateUpdated)) notifyUpdated(false, data, oldData);
    } else if (type == kRemovedEvent) {
        publishOnRemoved(false);
    } else {
        log(LogLevel::Warning) << "onRemoteEvent: Event of unknown type arrived: " << type;
    }
}

// The queue's side.

std::shared_ptr<ZSCoreDataActivity> ZSDocument::processAction(const std::shared_ptr<Action>& action) {
    // Returns null when no activity can be started, as for an Open with an empty id or a Read
    // before url_ is known. Mutations branch off early because they need a matching snapshot as
    // well as the url.
    const DocumentOperation::Operation kind = action->operation->kind;
    if (kind == DocumentOperation::Mutate) return processMutate(action);
    // The fields are copied and the activity made without documentMutex_: an
    // activity's own mutex comes before it.
    std::string url;
    optional<std::string> uniqueName;
    optional<std::string> purpose;
    {
        std::lock_guard<std::mutex> lock(documentMutex_);
        url = url_;
        uniqueName = uniqueName_;
        purpose = purpose_;
    }
    std::shared_ptr<ZSCoreDataActivity> activity;
    // Create and Open are handled before the url check, because url_ is first filled in by their
    // result.
    switch (kind) {
        case DocumentOperation::Create: {
            CreateOperation& operation = operationOf<CreateOperation>(*action);
            activity = startActivity<ZSDocumentCreateActivity>(*action, std::get<0>(operation.arguments), uniqueName,
                                                               purpose, operation.metadata);
            if (activity) {
                log(LogLevel::Info) << "create action id: " << action->id << ", name: '" << orNullopt(uniqueName)
                                    << "', purpose: " << orNullopt(purpose);
            }
            return activity;
        }
        case DocumentOperation::Open: {
            const std::string& id = std::get<0>(operationOf<OpenOperation>(*action).arguments);
            if (id.empty()) return nullptr;
            activity = startActivity<ZSDocumentOpenActivity>(*action, id);
            if (activity)
                log(LogLevel::Info) << "open (" << static_cast<int>(kind) << ") action id: " << action->id
                                    << " id: " << id;
            return activity;
        }
        default:
            break;
    }
    // The remaining kinds address an existing document, which is impossible until an open or
    // create has delivered its url.
    if (url.empty()) return nullptr;
    switch (kind) {
        case DocumentOperation::Read:
            activity = startActivity<ZSDocumentReadActivity>(*action, url);
            if (activity)
                log(LogLevel::Info) << "sync (" << static_cast<int>(kind) << ") action id: " << action->id
                                    << " uri: " << url;
            break;
        case DocumentOperation::Remove:
            activity = startActivity<ZSDocumentRemoveActivity>(*action, url);
            if (activity) log(LogLevel::Info) << "remove action id: " << action->id << " uri: " << url;
            break;
        case DocumentOperation::SetData:
            activity = startActivity<ZSDocumentUpdateActivity>(
                *action, url, std::get<0>(operationOf<SetDataOperation>(*action).arguments),
                action->operation->metadata);
            if (activity) log(LogLevel::Info) << "write action id: " << action->id << " uri: " << url;
            break;
        case DocumentOperation::SetTtl:
            activity = startActivity<ZSDocumentMetadataUpdateActivity>(*action, url, action->operation->metadata);
            if (activity) log(LogLevel::Info) << "update metadata action id: " << action->id << " uri: " << url;
            break;
        default:
            break;
    }
    return activity;
}

std::shared_ptr<ZSCoreDataActivity> ZSDocument::processMutate(const std::shared_ptr<Action>& action) {
    std::string url;
    {
        std::lock_guard<std::mutex> lock(documentMutex_);
        url = url_;
    }
    // Data and revision of one snapshot: the revision sent as the
    // precondition is the one the mutator's data belongs to.
    const std::shared_ptr<CachedEntity> snapshot = cache_->current();
    // A mutation needs a place to send it, data to work on and a revision to send as the
    // precondition. If one is missing, the mutator isn't called.
    if (url.empty() || !snapshot || snapshot->revision.empty()) return nullptr;
    MutateOperation& operation = operationOf<MutateOperation>(*action);
    const std::shared_ptr<IZSMutator>& mutator = std::get<0>(operation.arguments);
    // The mutator is foreign code and runs with documentMutex_ released, so it may call the
    // document's getters. A null mutator is treated like one that returned null.
    nlohmann::json mutated = mutator ? mutator->mutate(snapshot->data) : nlohmann::json();
    if (mutated.is_null()) {
        // Null means that no change is wanted. The waiters succeed with the data as it stands and
        // no request is made: if the snapshot holds {"n":1}, that is what they receive.
        operation.resolve(DataResult::fromValue(snapshot->data));
        return nullptr;
    }
    return startActivity<ZSDocumentMutateActivity>(*action, url, std::move(mutated), operation.metadata,
                                                   snapshot->revision);
}

// Gives the action its id and builds the activity with the arguments that follow. The activity
// gets the document only as a weak observer, so a running request doesn't keep the document alive.
template <typename Activity, typename... Args>
std::shared_ptr<ZSCoreDataActivity> ZSDocument::startActivity(Action& action, Args&&... args) {
    // The id is stored in the action before the activity exists, because the result callbacks
    // carry only this id and finish uses it to find the action.
    action.id = activityExecutor_->nextActivityId();
    return makeEntityActivity<Activity>(*activityExecutor_, action.id,
                                        std::weak_ptr<IZSDocumentActivityObserver>(weak_from_this()),
                                        std::forward<Args>(args)...);
}

// State.

bool ZSDocument::applyIfNewer(int32_t lastEventId, const std::string& revision, const nlohmann::json& data,
                              optional<int64_t> dateExpires, optional<int64_t> dateUpdated) {
    std::lock_guard<std::mutex> lock(documentMutex_);
    // Equal ids count as old, which drops duplicates. With lastEventId_ at 12, states 11 and 12
    // are refused without touching anything, and 13 is applied. The check and the writes share one
    // lock, so two threads can't both pass with the same id.
    if (lastEventId_ >= lastEventId) return false;
    revision_ = revision;
    lastEventId_ = lastEventId;
    // A date the new state lacks is taken from the previous snapshot.
    cache_->update(std::make_shared<CachedEntity>(sid_, data, revision, lastEventId, dateExpires, dateUpdated), false);
    // The fields follow the same rule as the snapshot: an absent date leaves the known one in
    // place.
    if (dateExpires) dateExpires_ = dateExpires;
    if (dateUpdated) dateUpdated_ = dateUpdated;
    return true;
}

nlohmann::json ZSDocument::currentData() const {
    const std::shared_ptr<CachedEntity> snapshot = cache_->current();
    // Returns a copy, so callers can keep it as the old data while the cache moves on.
    return snapshot ? snapshot->data : nlohmann::json();
}

void ZSDocument::publishOnRemoved(bool ownRemoval) {
    // A removal can be learnt from the own request, a remote event, a failed read or a
    // subscription error, possibly from several of them. The atomic exchange lets the first
    // through and stops the rest, so the first also decides ownRemoval: if the remote event
    // arrives before the answer to the own request, observers see false.
    if (removed_.exchange(true)) return;
    // Observers get the last known content, or JSON null if nothing is cached.
    const nlohmann::json lastData = currentData();
    notifyListeners([ownRemoval, &lastData](const std::shared_ptr<IZSDocumentObserver>& observer) {
        observer->onRemoved(ownRemoval, lastData);
    });
}

void ZSDocument::notifyUpdated(bool ownChange, const nlohmann::json& newData, const nlohmann::json& oldData) {
    // Callers hold announceMutex_, which keeps announcements in the order in which the states were
    // applied, but not documentMutex_. ownChange is true for results of this document's writes and
    // mutations, and false for reads and remote events.
    notifyListeners([&](const std::shared_ptr<IZSDocumentObserver>& observer) {
        observer->onUpdated(ownChange, newData, oldData);
    });
}

}  // namespace qrx
