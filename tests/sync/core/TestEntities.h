/*
 * Lets tests open and create sync entities against an in-memory backend that answers at once. The
 * factory builds each entity around one shared backend; open or create on the entity asks that
 * backend for a sid, stores it in the entity and returns a resolved future holding the entity
 * itself, or the error after the listeners have been told. The stub templates fill the interface
 * slots that these tests leave alone, so that the entity and observer classes write out just the
 * rest. Backend, factory and observers guard their records with a mutex of their own and hand out
 * copies.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/future.h"
#include "sync/core/IZSEntity.h"
#include "sync/core/IZSEntityFactory.h"
#include "sync/core/ZSListenable.h"
#include "tests/sync/core/TestSubscriber.h"

namespace qrx::testing {

// The objects of the data service as the test entities see them: sids by
// unique name, every open and create recorded, and failures on demand.
class TestBackend {
public:
    // The entities fill this by position in a braced list, so the order of the fields matters. The
    // id is the unique name for a create, and a unique name or a sid for an open.
    struct Call {
        std::string kind;  // "open" or "create"
        std::string id;
        bool noErrorReport = false;
        IZSOpenOptions::Strategy strategy = 0;
        std::string purpose;
        nlohmann::json payload;
        int ttl = 0;
    };

    // Registering a name again replaces its sid, and nothing is added to calls(). The sids from
    // create start at ET1 without regard to those given here, so seeding ET1 as well would give
    // two names the same sid.
    void addObject(const std::string& uniqueName, const std::string& sid) {
        std::lock_guard<std::mutex> lock(mutex_);
        objects_[uniqueName] = sid;
    }
    // The next open or create fails with that status instead.
    void failNextOpen(int status) { openFailure_.store(status); }
    // Open and create have a slot each, so arming one leaves the other working. A slot holds one
    // status: armed twice before a call, it fails that one call with the later status, and 0
    // disarms it.
    void failNextCreate(int status) { createFailure_.store(status); }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    // The sid, or the failure.
    ZSOperationResult<std::string> open(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the outcome is decided, so calls that fail show up in calls() too.
        calls_.push_back(call);
        // The exchange reads and clears the armed status in one step, so one open takes the
        // failure and the next goes on to the lookup.
        if (const int status = openFailure_.exchange(0)) return failure(status);
        auto found = objects_.find(call.id);
        if (found != objects_.end()) return ZSOperationResult<std::string>::fromValue(found->second);
        // An unknown name may be a sid.
        for (const auto& object : objects_) {
            // The map is keyed by unique name, so a sid is found by scanning the values. With
            // "doc" stored as ET1, open("doc") and open("ET1") both answer ET1.
            if (object.second == call.id) return ZSOperationResult<std::string>::fromValue(call.id);
        }
        return failure(404);
    }
    // An armed failure is checked first and wins even over a name already taken, which gives 409
    // and keeps its old sid. Only a create that succeeds advances the counter, so the first sid is
    // ET1 however many creates failed before it.
    ZSOperationResult<std::string> create(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        if (const int status = createFailure_.exchange(0)) return failure(status);
        if (objects_.count(call.id) > 0) return failure(409);
        const std::string sid = "ET" + std::to_string(++created_);
        // A create without a name gets a sid but no entry; storing it would make the next nameless
        // create collide and fail with 409.
        if (!call.id.empty()) objects_[call.id] = sid;
        return ZSOperationResult<std::string>::fromValue(sid);
    }

private:
    // The second number is derived from the status: 404 gives 54404 and "failed with 404", 409
    // gives 54409.
    static ZSOperationResult<std::string> failure(int status) {
        return ZSOperationResult<std::string>::fromError(ZErrorInfo(status, 54000 + status, "failed with " + std::to_string(status)));
    }

    // Guards objects_, calls_ and created_. The two armed statuses are atomics because the
    // failNext methods store them without this mutex.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> objects_;
    std::vector<Call> calls_;
    std::atomic<int> openFailure_{0};
    std::atomic<int> createFailure_{0};
    int created_ = 0;
};

// The entity interface with every slot but subscribe answering nothing: the
// client tests only open entities.
template <typename Interface>
class InterfaceStub : public Interface {};

// The primary template implements nothing, so each entity kind gets a specialization. Its futures
// are already resolved, so waiting on one does not block. subscribe is left to TestEntity, which
// counts it and passes it on.
template <>
class InterfaceStub<IZSDocument> : public IZSDocument {
public:
    std::string getUniqueName() const override { return {}; }
    std::string getPurpose() const override { return {}; }
    optional<int64_t> getDateExpires() const override { return {}; }
    optional<int64_t> getDateUpdated() const override { return {}; }
    nlohmann::json getData() const override { return {}; }
    future<VoidResult> setTtl(int) override { return resolvedFuture(VoidResult::succeeded()); }
    future<DataResult> setData(nlohmann::json, std::shared_ptr<ZSDocumentMetadata>) override {
        return resolvedFuture(DataResult::fromValue({}));
    }
    future<DataResult> mutateData(std::shared_ptr<IZSMutator>, std::shared_ptr<ZSDocumentMetadata>) override {
        return resolvedFuture(DataResult::fromValue({}));
    }
    future<VoidResult> removeDocument() override { return resolvedFuture(VoidResult::succeeded()); }
    // Takes nothing out of the subscriptions; in TestEntity the destructor does that.
    void unsubscribe() override {}
};

template <>
class InterfaceStub<IZSStream> : public IZSStream {
public:
    std::string getUniqueName() const override { return {}; }
    optional<int64_t> getDateExpires() const override { return {}; }
    // Succeeds without recording the message, so a test cannot learn from this stub what was
    // published.
    future<PublishResult> publishMessage(nlohmann::json) override {
        return resolvedFuture(PublishResult::fromValue({}));
    }
    future<VoidResult> setTtl(int) override { return resolvedFuture(VoidResult::succeeded()); }
    future<VoidResult> removeStream() override { return resolvedFuture(VoidResult::succeeded()); }
    void unsubscribe() override {}
};

// The slots that lists and maps share.
template <typename Interface>
class CollectionStub : public Interface {
public:
    using VoidResult = typename Interface::VoidResult;
    using ItemResult = typename Interface::ItemResult;
    using ContextResult = typename Interface::ContextResult;
    using IteratorResult = typename Interface::IteratorResult;
    using PaginatorResult = typename Interface::PaginatorResult;
    using QueryOptions = typename Interface::QueryOptions;

    std::string getUniqueName() const override { return {}; }
    std::string getPurpose() const override { return {}; }
    optional<int64_t> getDateExpires() const override { return {}; }
    optional<int64_t> getDateUpdated() const override { return {}; }
    future<VoidResult> setTtl(int) override { return resolvedFuture(VoidResult::succeeded()); }
    // A success that carries a null iterator: enough for a caller that checks the outcome, but not
    // for one that goes on to walk the items. The paginator and context below are null in the same
    // way.
    future<IteratorResult> iterate(const QueryOptions&) override {
        return resolvedFuture(IteratorResult::fromValue(nullptr));
    }
    future<PaginatorResult> queryItems(const QueryOptions&) override {
        return resolvedFuture(PaginatorResult::fromValue(nullptr));
    }
    future<ContextResult> getContext() override { return resolvedFuture(ContextResult::fromValue(nullptr)); }
    future<VoidResult> setContext(nlohmann::json) override { return resolvedFuture(VoidResult::succeeded()); }
    future<ContextResult> reservedContextOperation() override {
        return resolvedFuture(ContextResult::fromValue(nullptr));
    }
    void unsubscribe() override {}

protected:
    // The answers for the item slots of the list and map stubs, whose signatures differ in the key
    // and metadata types. item() is a success with a null item.
    static future<VoidResult> done() { return resolvedFuture(VoidResult::succeeded()); }
    static future<ItemResult> item() { return resolvedFuture(ItemResult::fromValue(nullptr)); }
};

// Adds what CollectionStub cannot share: the slots keyed by int64_t, addItem and removeList.
template <>
class InterfaceStub<IZSList> : public CollectionStub<IZSList> {
public:
    future<VoidResult> setItemTtl(int64_t, int) override { return done(); }
    future<ItemResult> addItem(nlohmann::json, std::shared_ptr<ZSListItemMetadata>) override { return item(); }
    future<ItemResult> getItem(int64_t) override { return item(); }
    future<ItemResult> setItem(int64_t, nlohmann::json, std::shared_ptr<ZSListItemMetadata>) override { return item(); }
    future<ItemResult> mutateItem(int64_t, std::shared_ptr<IZSMutator>, std::shared_ptr<ZSListItemMetadata>) override {
        return item();
    }
    future<VoidResult> removeItem(int64_t) override { return done(); }
    future<VoidResult> removeList() override { return done(); }
};

// The same for string keys, with removeMap in place of removeList and without addItem.
template <>
class InterfaceStub<IZSMap> : public CollectionStub<IZSMap> {
public:
    future<VoidResult> setItemTtl(const std::string&, int) override { return done(); }
    future<ItemResult> getItem(const std::string&) override { return item(); }
    future<ItemResult> setItem(const std::string&, nlohmann::json, std::shared_ptr<ZSMapItemMetadata>) override {
        return item();
    }
    future<ItemResult> mutateItem(const std::string&, std::shared_ptr<IZSMutator>,
                                  std::shared_ptr<ZSMapItemMetadata>) override {
        return item();
    }
    future<VoidResult> removeItem(const std::string&) override { return done(); }
    future<VoidResult> removeMap() override { return done(); }
};

// A sync entity of the tests: opens and creates on the backend at once,
// reports its failures to its listeners unless told not to, and behaves
// towards the registry and the subscriptions as the real entities do.
template <typename Interface, typename Observer>
class TestEntity : public InterfaceStub<Interface>,
                   public IZSEntity,
                   public TestSubscriber,
                   public ZSListenable<Observer>,
                   public IZSOpenable<Interface>,
                   public std::enable_shared_from_this<TestEntity<Interface, Observer>> {
public:
    using Result = typename IZSOpenable<Interface>::Result;

    // The entity starts without a sid; finish sets it when an open or create succeeds. Make it
    // with std::make_shared, as the factory does, because subscribe and finish call
    // shared_from_this, which throws when no shared_ptr owns the object.
    TestEntity(const ZSEntityServices& services, std::weak_ptr<Observer> observer,
               std::shared_ptr<TestBackend> backend, std::string objectType)
        : TestSubscriber({}, std::move(objectType)),
          ZSListenable<Observer>(observer),
          services_(services),
          backend_(std::move(backend)) {}

    // No shared_ptr to the entity can be made any more at this point, so the registry is given the
    // raw pointer. The sid is removed from the subscriptions only if the registry answers true;
    // otherwise they are left as they are.
    ~TestEntity() override {
        if (services_.registry && services_.registry->onEntityDestroyed(getSid(), this)) {
            // The subscriptions are held weakly and may be gone before the entity, and then there
            // is nothing to remove it from.
            if (auto subscriptions = services_.subscriptions.lock()) subscriptions->remove(getSid());
        }
    }

    // One override serves the base classes that declare getSid. The qualified call matters: a
    // plain getSid() would call this method again without end.
    const std::string& getSid() const override { return TestSubscriber::getSid(); }
    // Ignores the other entity and just counts, so a test can tell that an update was asked for.
    void updateFrom(const std::shared_ptr<IZSEntity>&) override { ++updates; }
    void subscribe() override {
        // Counted even when the subscriptions are gone, so the count tells how often subscribe was
        // called, not how often the entity was added.
        ++subscribeCalls;
        if (auto subscriptions = services_.subscriptions.lock()) subscriptions->add(this->shared_from_this());
    }

    future<Result> create(const std::string& uniqueName, const std::string& purpose, const nlohmann::json& payload,
                          int ttl, optional<std::chrono::milliseconds>) override {
        // A create has no flag to silence errors, so its failures are reported to the listeners in
        // every case. The last argument is ignored, since the backend answers before this call
        // returns.
        return finish(backend_->create({"create", uniqueName, false, 0, purpose, payload, ttl}), true);
    }
    future<Result> open(const std::string& id, bool noErrorReport, IZSOpenOptions::Strategy strategy,
                        optional<std::chrono::milliseconds>) override {
        // The flag is recorded as given and inverted for finish. It silences the listeners only:
        // the returned future carries the error either way.
        return finish(backend_->open({"open", id, noErrorReport, strategy, {}, {}, 0}), !noErrorReport);
    }

    // The entries are weak, so a listener that has expired still counts while its entry is in the
    // list.
    std::size_t listenerCount() {
        std::lock_guard<std::mutex> lock(this->listenersMutex_);
        return this->listeners_.size();
    }
    const ZSEntityServices& services() const { return services_; }

    std::atomic<int> updates{0};
    std::atomic<int> subscribeCalls{0};

private:
    // Runs entirely inside open or create, so on failure the listeners hear onError before the
    // caller has the future. A success is not announced here: onOpened is not called, and the
    // caller gets the entity through the future.
    future<Result> finish(const ZSOperationResult<std::string>& outcome, bool reportErrors) {
        if (!outcome.success) {
            if (reportErrors) {
                std::vector<std::shared_ptr<Observer>> listeners;
                {
                    std::lock_guard<std::mutex> lock(this->listenersMutex_);
                    for (const auto& weak : this->listeners_) {
                        // Skips expired listeners and holds the live ones by shared_ptr, so that
                        // none is destroyed before the loop below reaches it.
                        if (auto listener = weak.lock()) listeners.push_back(listener);
                    }
                }
                // The mutex is released by now. A listener that called back into listenerCount
                // while it was held would deadlock.
                for (const auto& listener : listeners) listener->onError(outcome.error);
            }
            return resolvedFuture(Result::fromError(outcome.error));
        }
        // Must come before the entity is handed out: setSid takes no lock, and whoever receives
        // the entity may read its sid at once.
        setSid(outcome.value);
        return resolvedFuture(Result::fromValue(this->shared_from_this()));
    }

    const ZSEntityServices services_;
    const std::shared_ptr<TestBackend> backend_;
};

using TestDocument = TestEntity<IZSDocument, IZSDocumentObserver>;
using TestList = TestEntity<IZSList, IZSListObserver>;
using TestMap = TestEntity<IZSMap, IZSMapObserver>;
using TestStream = TestEntity<IZSStream, IZSStreamObserver>;

// Entities made by one factory share its backend, so what one creates under a name another can
// open. The string given to each constructor is what getObjectType later reports to the
// subscriptions.
class TestEntityFactory : public IZSEntityFactory {
public:
    explicit TestEntityFactory(std::shared_ptr<TestBackend> backend) : backend_(std::move(backend)) {}

    std::shared_ptr<IZSOpenable<IZSDocument>> makeDocument(const ZSEntityServices& services,
                                                           std::weak_ptr<IZSDocumentObserver> observer) override {
        return remember(std::make_shared<TestDocument>(services, observer, backend_, "document"));
    }
    std::shared_ptr<IZSOpenable<IZSList>> makeList(const ZSEntityServices& services,
                                                   std::weak_ptr<IZSListObserver> observer) override {
        return remember(std::make_shared<TestList>(services, observer, backend_, "list"));
    }
    std::shared_ptr<IZSOpenable<IZSMap>> makeMap(const ZSEntityServices& services,
                                                 std::weak_ptr<IZSMapObserver> observer) override {
        return remember(std::make_shared<TestMap>(services, observer, backend_, "map"));
    }
    std::shared_ptr<IZSOpenable<IZSStream>> makeStream(const ZSEntityServices& services,
                                                       std::weak_ptr<IZSStreamObserver> observer) override {
        return remember(std::make_shared<TestStream>(services, observer, backend_, "stream"));
    }

    // Every entity made, held weakly.
    std::vector<std::weak_ptr<IZSEntity>> made() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return made_;
    }

private:
    // A template so that the caller gets back the concrete type, which converts to the openable
    // interface, while the list keeps it as an IZSEntity. A strong reference here would delay the
    // entity's destructor, and with it the report to the registry, until the factory is gone.
    template <typename Entity>
    std::shared_ptr<Entity> remember(std::shared_ptr<Entity> entity) {
        std::lock_guard<std::mutex> lock(mutex_);
        made_.push_back(entity);
        return entity;
    }

    const std::shared_ptr<TestBackend> backend_;
    mutable std::mutex mutex_;
    // Expired entries are not pruned: the size is the number of entities made so far, and
    // expired() tells which of them have been destroyed.
    std::vector<std::weak_ptr<IZSEntity>> made_;
};

// The observer interface with the slots the client never calls doing nothing.
template <typename Observer>
class ObserverStub : public Observer {};

// Leaves out onOpened and onError, which TestObserver implements. A pure virtual slot added to an
// observer interface needs an empty body in its specialization, or TestObserver becomes abstract
// for that kind.
template <>
class ObserverStub<IZSDocumentObserver> : public IZSDocumentObserver {
public:
    void onRemoved(bool, const nlohmann::json&) override {}
    void onUpdated(bool, const nlohmann::json&, const nlohmann::json&) override {}
};

template <>
class ObserverStub<IZSStreamObserver> : public IZSStreamObserver {
public:
    void onRemoved(bool) override {}
    void onMessagePublished(bool, const std::shared_ptr<const tessel::StreamMessage>&) override {}
    void onSubscriptionStateChanged(ZSSubscriptionState) override {}
};

template <>
class ObserverStub<IZSListObserver> : public IZSListObserver {
public:
    void onItemAdded(bool, const std::shared_ptr<const tessel::ListItem>&) override {}
    void onItemRemoved(bool, int64_t, nlohmann::json) override {}
    void onItemUpdated(bool, const std::shared_ptr<const tessel::ListItem>&, nlohmann::json) override {}
    void onRemoved(bool) override {}
    void onContextUpdated(bool, const std::shared_ptr<const tessel::Context>&, nlohmann::json) override {}
};

template <>
class ObserverStub<IZSMapObserver> : public IZSMapObserver {
public:
    void onItemAdded(bool, const std::shared_ptr<const tessel::MapItem>&) override {}
    void onItemUpdated(bool, const std::shared_ptr<const tessel::MapItem>&, nlohmann::json) override {}
    void onItemRemoved(bool, const std::string&, nlohmann::json) override {}
    void onRemoved(bool) override {}
    void onContextUpdated(bool, const std::shared_ptr<const tessel::Context>&, nlohmann::json) override {}
};

// Records what an application observer of one entity kind hears.
template <typename Interface, typename Observer>
class TestObserver : public ObserverStub<Observer> {
public:
    void onOpened(const std::shared_ptr<Interface>& entity) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A strong reference: the entity's destructor cannot run until this observer and the
        // copies returned by opened() are gone.
        opened_.push_back(entity);
    }
    // For a listener of a TestEntity this runs on the thread that called open or create, before
    // that call returns.
    void onError(const ZErrorInfo& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(error);
    }
    std::vector<std::shared_ptr<Interface>> opened() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }
    std::vector<ZErrorInfo> errors() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Interface>> opened_;
    std::vector<ZErrorInfo> errors_;
};

using DocumentObserver = TestObserver<IZSDocument, IZSDocumentObserver>;
using ListObserver = TestObserver<IZSList, IZSListObserver>;
using MapObserver = TestObserver<IZSMap, IZSMapObserver>;
using StreamObserver = TestObserver<IZSStream, IZSStreamObserver>;

}  // namespace qrx::testing
