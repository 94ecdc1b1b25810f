#pragma once

// What the data wrappers share: the open options, the guarded reference to
// the opened object, the texts they log and report, the request tag of their
// log lines, and the base of the list's and the map's wrappers.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "foundation/LogLevel.h"
#include "foundation/Logger.h"
#include "foundation/Observable.h"
#include "foundation/ZMJson.h"
#include "foundation/expected.h"
#include "foundation/future.h"
#include "sync/core/IZSClient.h"
#include "sync/core/IZSList.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/IZSMap.h"
#include "sync/core/IZSMapObserver.h"
#include "sync/core/ZSOpenOptions.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx::data {

inline const std::string kDocumentRemotelyDeleted = "document remotely deleted ";
inline const std::string kDocumentRemotelyModified = "document remotely modified ";
inline const std::string kListOpenEmptyId = "list open: empty object id";
inline const std::string kMapOpenEmptyId = "map open: empty object id";
inline const std::string kQueryNoMoreItems = "query: no more items for ";
inline const std::string kQueryCompleted = "query: completed for ";
inline const std::string kQueryError = "query: error for ";
inline const std::string kAddListItemError = "add list item: error for ";

// The size of a page of queryAll, and the default largest page of a list query.
inline constexpr unsigned kDefaultPageSize = 1000;

// The wrappers open only what exists; everything else stays at its default.
ZSOpenOptions openExisting(const std::string& uniqueName);

// Compact, non-ASCII written as it is.
std::string compactText(const nlohmann::json& value);

// Compact, and empty for null.
std::string textOrEmpty(const nlohmann::json& value);

// Tells the observer the path of each value that the change of an item from
// its previous data to the text replaced or added (nothing when the previous
// data is unknown, or the new data null and so every value removed). The
// previous data is taken over, not copied.
template <typename DiffObserver, typename Key>
void tellChangedPaths(DiffObserver& observer, nlohmann::json&& previous, const std::string& text, const Key& key) {
    if (previous.is_null() || text.empty()) return;
    ZMJson held(std::move(previous));
    held.update(observer, text, key);
}

// What a future that ended in an exception instead of a result reports:
// status 0, code 1 and the exception's text.
ZErrorInfo exceptionError(const std::exception_ptr& error);

// Streams "[" id "] ", the prefix of every log line of a request.
struct RequestTag {
    int id;
};
std::ostream& operator<<(std::ostream& out, const RequestTag& tag);

// Posts the call to the wrapper's strand; it runs there with each observer
// and the wrapper, unless the wrapper is gone by then.
template <typename Observer, typename Wrapper, typename Call>
void notifyObservers(Observable<Observer>& observers, const std::weak_ptr<Wrapper>& wrapper, Call call) {
    observers.notify(
        [wrapper, call = std::move(call)](Observer& observer) {
            if (auto self = wrapper.lock()) call(observer, self);
        },
        wrapper);
}

void logFailedRead(const std::string& what, const std::exception_ptr& error);
// Whether debug lines are written: what only they show is not worked out otherwise.
inline bool debugLogged() { return details::logEnabled(LogLevel::Debug); }
void logRefusedOpen(LogLevel level, const std::string& text);

// An item read as the wrappers hand it out: its data, or empty for a failed
// read or no item (and, for a map, an item whose data is null).
template <typename ItemResult>
std::shared_ptr<ZMJson> itemJson(const ItemResult& result) {
    if (!result.success || !result.value) return nullptr;
    if constexpr (std::is_same_v<ItemResult, IZSMap::ItemResult>) {
        if (result.value->data.is_null()) return nullptr;
    }
    return std::make_shared<ZMJson>(compactText(result.value->data));
}
// The same, empty for a future that ended in an exception, which is logged with what.
template <typename ItemResult>
std::shared_ptr<ZMJson> itemJson(const expected<ItemResult>& outcome, const std::string& what) {
    if (!outcome) {
        logFailedRead(what, outcome.error());
        return nullptr;
    }
    return itemJson(outcome.value());
}

// The item read, its continuations on the executor (see itemJson); before
// the open, empty.
template <typename Object, typename Key>
future<std::shared_ptr<ZMJson>> readItemAsync(const std::shared_ptr<Object>& object, const Key& key,
                                              const std::weak_ptr<AbstractExecutor>& executor,
                                              const std::string& what) {
    if (!object) {
        promise<std::shared_ptr<ZMJson>> none(executor);
        none.setValue(nullptr);
        return none.getFuture();
    }
    using ItemResult = typename Object::ItemResult;
    return object->getItem(key).handoff(
        executor, [what](const expected<ItemResult>& outcome) { return itemJson(outcome, what); });
}

// The synchronised object a wrapper opened: stored by the sync client's
// thread, read by the owner's.
template <typename T>
class OpenedObject {
public:
    std::shared_ptr<T> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return object_;
    }
    void set(std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        object_ = std::move(object);
    }
    // The sid, or empty while nothing is open.
    std::string sid() const {
        auto object = get();
        return object ? std::string(object->getSid()) : std::string();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> object_;
};

// What differs between a wrapper of a list and one of a map.
template <typename Object>
struct SyncKind;

template <>
struct SyncKind<IZSList> {
    using SyncObserver = IZSListObserver;
    using DiffObserver = IZMJsonDiffByIdxObserver;
    using Key = int64_t;
    using ItemPtr = std::shared_ptr<const tessel::ListItem>;
    static constexpr LogLevel kRefusedOpenLevel = LogLevel::Error;
    static const std::string& refusedOpenText() { return kListOpenEmptyId; }
    static Key keyOf(const tessel::ListItem& item) { return item.index; }
    static std::string readText(Key index) { return "get list item " + std::to_string(index); }
    static void open(IZSClient& client, std::weak_ptr<SyncObserver> observer, const std::string& name) {
        (void)client.openList(std::move(observer), openExisting(name), std::nullopt);
    }
};

template <>
struct SyncKind<IZSMap> {
    using SyncObserver = IZSMapObserver;
    using DiffObserver = IZMJsonDiffByKeyObserver;
    using Key = std::string;
    using ItemPtr = std::shared_ptr<const tessel::MapItem>;
    static constexpr LogLevel kRefusedOpenLevel = LogLevel::Warning;
    static const std::string& refusedOpenText() { return kMapOpenEmptyId; }
    static const Key& keyOf(const tessel::MapItem& item) { return item.key; }
    static std::string readText(const Key& key) { return "get map item " + key; }
    static void open(IZSClient& client, std::weak_ptr<SyncObserver> observer, const std::string& name) {
        (void)client.openMap(std::move(observer), openExisting(name), std::nullopt);
    }
};

// A key as the calls take it: an index by value, a text by reference.
template <typename Key>
using KeyArg = std::conditional_t<std::is_arithmetic_v<Key>, Key, const Key&>;

// The part of a list's or a map's wrapper (Self) that does not depend on
// which it wraps: the open, the reads, the subscription, the request ids and
// the remote changes that are told alike. Observers are called on a strand of
// the executor, never on the thread that raised the event.
template <typename Object, typename Observer, typename Self>
class DataWrapper : public SyncKind<Object>::SyncObserver,
                    public SyncKind<Object>::DiffObserver,
                    public std::enable_shared_from_this<Self> {
    using Kind = SyncKind<Object>;
    using Key = KeyArg<typename Kind::Key>;

public:
    using Observers = Observable<Observer>;
    using ItemFuture = future<std::shared_ptr<ZMJson>>;

    DataWrapper(const DataWrapper&) = delete;
    DataWrapper& operator=(const DataWrapper&) = delete;

    // The outcome arrives as onObjectBound or onError.
    void open() {
        auto client = client_.lock();
        if (!client || name_.empty()) return logRefusedOpen(Kind::kRefusedOpenLevel, Kind::refusedOpenText());
        Kind::open(*client, this->weak_from_this(), name_);
    }
    // Empty while nothing is open.
    std::string getSid() const { return object_.sid(); }
    // Waits on the calling thread for the read: never call it on an executor
    // thread that the read may need (use getItemAsync there). Empty before
    // the open and for an item the object cannot deliver; an exception of
    // the object's future is raised.
    virtual std::shared_ptr<ZMJson> getItem(Key key) {
        auto object = object_.get();
        if (!object) return nullptr;
        return itemJson(object->getItem(key).get());
    }
    // The item when the object holds it, without waiting; empty for one that
    // would have to come from the service, such as an item removed since the
    // event that named it: an observer may read on an executor thread the
    // read itself would need.
    std::shared_ptr<ZMJson> getHeldItem(Key key) {
        auto object = object_.get();
        if (!object) return nullptr;
        struct Read {
            std::mutex mutex;
            std::shared_ptr<ZMJson> item;
        };
        auto read = std::make_shared<Read>();
        using ItemResult = typename Object::ItemResult;
        // A held item completes the future at once, running this inside the call.
        (void)object->getItem(key).handoff([read, what = Kind::readText(key)](const expected<ItemResult>& outcome) {
            auto item = itemJson(outcome, what);
            std::lock_guard<std::mutex> lock(read->mutex);
            read->item = std::move(item);
        });
        std::lock_guard<std::mutex> lock(read->mutex);
        return read->item;
    }
    // getItem without the wait: the item, or empty where getItem gives empty
    // or raises. Continuations of the future run on the executor.
    ItemFuture getItemAsync(Key key) { return readItemAsync(object_.get(), key, executor_, Kind::readText(key)); }
    virtual void addObserver(const std::weak_ptr<Observer>& observer) { observers_->addObserver(observer); }
    virtual void removeObserver(const std::weak_ptr<Observer>& observer) { observers_->removeObserver(observer); }
    // Opens the object when none is open yet.
    virtual void resubscribe() {
        if (auto object = object_.get()) return object->subscribe();
        open();
    }
    virtual void unsubscribe() {
        if (auto object = object_.get()) object->unsubscribe();
    }
    // 1, 2, 3, ... unique across threads.
    virtual int nextRequestId() { return requestCounter_.fetch_add(1) + 1; }

    void onOpened(const std::shared_ptr<Object>& object) override {
        object_.set(object);
        notify([](Observer& observer, const std::shared_ptr<Self>& self) { observer.onObjectBound(self); });
    }
    void onItemAdded(bool own, const typename Kind::ItemPtr& item) override {
        if (own || !item) return;
        notify([key = typename Kind::Key(Kind::keyOf(*item))](Observer& observer, const std::shared_ptr<Self>& self) {
            observer.onItemAdded(self, key);
        });
    }
    void onItemRemoved(bool own, Key key, nlohmann::json /*previousData*/) override {
        if (own) return;
        notify([key = typename Kind::Key(key)](Observer& observer, const std::shared_ptr<Self>& self) {
            observer.onItemRemoved(self, key);
        });
    }
    // A removal of the whole object is not passed on.
    void onRemoved(bool /*own*/) override {}
    void onError(const ZErrorInfo& error) override {
        notify([error](Observer& observer, const std::shared_ptr<Self>& self) { observer.onError(self, error); });
    }
    void onJsonDiff(const std::string& path, Key key) override {
        notify([key = typename Kind::Key(key), path](Observer& observer, const std::shared_ptr<Self>& self) {
            observer.onItemKeyChanged(self, key, path);
        });
    }

protected:
    DataWrapper(std::string uniqueName, std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
                std::weak_ptr<Observer> observer)
        : executor_(executor),
          observers_(std::make_shared<Observers>(std::move(executor))),
          client_(std::move(client)),
          name_(std::move(uniqueName)) {
        observers_->addObserver(observer);
    }
    ~DataWrapper() override = default;

    // Posts the call to the strand; it runs there with each observer and the
    // wrapper, unless the wrapper is gone by then.
    template <typename Call>
    void notify(Call call) {
        notifyObservers(*observers_, this->weak_from_this(), std::move(call));
    }
    std::shared_ptr<Object> opened() const { return object_.get(); }

    const std::weak_ptr<AbstractExecutor> executor_;

private:
    std::atomic<int> requestCounter_{0};
    const std::shared_ptr<Observers> observers_;
    OpenedObject<Object> object_;
    const std::weak_ptr<IZSClient> client_;
    const std::string name_;
};

}  // namespace qrx::data
