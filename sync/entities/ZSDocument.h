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
#include "sync/activities/IZSDocumentActivityObserver.h"
#include "sync/core/IZSActivityExecutor.h"
#include "sync/core/IZSDocument.h"
#include "sync/core/IZSDocumentObserver.h"
#include "sync/core/IZSEntityLifetimeObserver.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/IZSOpenable.h"
#include "sync/core/IZSSubscriptions.h"
#include "sync/core/ZSListenable.h"
#include "sync/entities/DocumentOperation.h"
#include "sync/entities/ZSEntityBase.h"
#include "sync/entities/ZSEntityCache.h"

namespace qrx {

// A synchronised JSON document. Its caller's operations run one at a time
// through the entity queue, each as one document activity; results and remote
// events are applied to the cached snapshot when their event id is newer than
// the one applied last, and told to the observers.
//
// Locks, taken in this order when nested: announceMutex_, the queue mutex,
// documentMutex_, the cache's. A result or remote event is applied and told
// under announceMutex_, so observers hear changes in the order they were
// applied; the queue mutex is released before anybody is told, so an observer
// or a caller's continuation may queue on this document or on another one.
class ZSDocument final : public IZSDocument,
                         public IZSDocumentActivityObserver,
                         public ZSEntityBase<ZSDocument, DocumentOperation>,
                         public ZSListenable<IZSDocumentObserver>,
                         public ZLLoggable,
                         public IZSOpenable<IZSDocument> {
public:
    using OpenResult = IZSOpenable<IZSDocument>::Result;

    // setData with null data.
    static constexpr int32_t kNullDataCode = 54101;
    static constexpr const char kNullDataMessage[] = "Document data may not be null";
    // The service's code for a read of a document that is gone.
    static constexpr int32_t kDocumentRemovedCode = 54100;

    ZSDocument(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<IZSEntityLifetimeObserver> lifetimeObserver,
               std::shared_ptr<IZSActivityExecutor> activityExecutor, std::weak_ptr<IZSSubscriptions> subscriptions,
               std::weak_ptr<IZSDocumentObserver> observer);
    ~ZSDocument() override;

    // IZSOpenable: the first action. ttl in seconds, -1 for none; the timeout
    // becomes the deadline of every action queued from then on.
    future<OpenResult> create(const std::string& uniqueName, const std::string& purpose, const nlohmann::json& data,
                              int ttl, optional<std::chrono::milliseconds> timeout) override;
    // The strategy means nothing to a document.
    future<OpenResult> open(const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy strategy,
                            optional<std::chrono::milliseconds> timeout) override;

    // IZSDocument
    const std::string& getSid() const override;
    std::string getUniqueName() const override;
    std::string getPurpose() const override;
    optional<int64_t> getDateExpires() const override;
    optional<int64_t> getDateUpdated() const override;
    nlohmann::json getData() const override;
    future<VoidResult> setTtl(int ttl) override;
    future<DataResult> setData(nlohmann::json data, std::shared_ptr<ZSDocumentMetadata> metadata) override;
    future<DataResult> mutateData(std::shared_ptr<IZSMutator> mutator,
                                  std::shared_ptr<ZSDocumentMetadata> metadata) override;
    future<VoidResult> removeDocument() override;
    void subscribe() override;
    void unsubscribe() override;

    // IZSEntity: takes over the cached snapshot of a duplicate document.
    void updateFrom(const std::shared_ptr<IZSEntity>& other) override;

    // ZSSubscribable
    void onSubscriptionUpdated(ZSSubscriptionState state) override;
    void onRemoteEvent(const std::string& type, nlohmann::json event, bool recordEventId) override;
    void onSubscriptionError(const ZErrorInfo& error) override;
    int getLastEventId() const override;
    const std::string& getObjectType() const override;

    // IZSDocumentActivityObserver
    void onDocumentOpened(int activityId, const std::string& sid, const optional<std::string>& uniqueName,
                          const std::string& url, const std::string& revision, int32_t lastEventId,
                          optional<int64_t> dateExpires, optional<int64_t> dateUpdated,
                          const nlohmann::json& data) override;
    void onDocumentUpdated(int activityId, const std::string& revision, int32_t lastEventId, const nlohmann::json& data,
                           optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;
    void onDocumentRead(int activityId, const nlohmann::json& data, const std::string& revision, int32_t lastEventId,
                        optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;
    void onDocumentRemoved(int activityId) override;
    void onMetadataUpdated(int activityId, optional<int64_t> dateExpires, optional<int64_t> dateUpdated) override;
    void onErrorOccurred(int activityId, const ZErrorInfo& error) override;
    void onMutationSucceeded(int activityId, const nlohmann::json& data, optional<int64_t> dateExpires,
                             optional<int64_t> dateUpdated, const std::string& revision, int32_t lastEventId) override;
    void onMutationNeedsRetry(int activityId) override;

protected:
    std::shared_ptr<ZSCoreDataActivity> processAction(const std::shared_ptr<Action>& action) override;
    void processError(const ZErrorInfo& error) override;

private:
    using OpenPromise = promise<OpenResult>;
    using DataPromise = promise<DataResult>;
    using VoidPromise = promise<VoidResult>;
    using CreateOperation = Operation<DocumentOperation::Create, OpenPromise, nlohmann::json>;
    using OpenOperation = Operation<DocumentOperation::Open, OpenPromise, std::string>;
    using ReadOperation = Operation<DocumentOperation::Read, DataPromise>;
    using MutateOperation = Operation<DocumentOperation::Mutate, DataPromise, std::shared_ptr<IZSMutator>>;
    using RemoveOperation = Operation<DocumentOperation::Remove, VoidPromise>;
    using SetDataOperation = Operation<DocumentOperation::SetData, DataPromise, nlohmann::json>;
    using SetTtlOperation = Operation<DocumentOperation::SetTtl, VoidPromise>;

    template <typename Op>
    static Op& operationOf(const Action& action) {
        return static_cast<Op&>(*action.operation);
    }

    // The action that the activity's result finishes, out of the queue (the
    // next action has started when this returns); none for a late result.
    std::shared_ptr<Action> finish(int activityId);

    // With the queue mutex held. The mutator runs with no lock of this
    // document or its cache held, so it may call the document's getters.
    std::shared_ptr<ZSCoreDataActivity> processMutate(const std::shared_ptr<Action>& action);
    template <typename Activity, typename... Args>
    std::shared_ptr<ZSCoreDataActivity> startActivity(Action& action, Args&&... args);

    // Stores a state newer than the one applied last, in the fields and as
    // the cached snapshot; false (and nothing changed) for an older one.
    bool applyIfNewer(int32_t lastEventId, const std::string& revision, const nlohmann::json& data,
                      optional<int64_t> dateExpires, optional<int64_t> dateUpdated);
    // The cached data, null when none.
    nlohmann::json currentData() const;
    // Tells the removal once in the document's life.
    void publishOnRemoved(bool ownRemoval);
    void notifyUpdated(bool ownChange, const nlohmann::json& newData, const nlohmann::json& oldData);

    const std::shared_ptr<IZSActivityExecutor> activityExecutor_;
    const std::shared_ptr<ZSEntityCache<bool>> cache_;
    std::recursive_mutex announceMutex_;
    // Guards the identity fields of the base, revision_ and lastEventId_.
    mutable std::mutex documentMutex_;
    std::string revision_;
    int32_t lastEventId_ = 0;
    std::atomic<bool> removed_{false};
};

}  // namespace qrx
