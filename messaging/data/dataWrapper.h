#pragma once

// What the data wrappers share: the open options, the guarded reference to
// the opened object, the texts they log and report, and the request tag of
// their log lines.

#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/Observable.h"
#include "foundation/ZMJson.h"
#include "foundation/expected.h"
#include "foundation/future.h"
#include "sync/core/IZSMap.h"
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
// data is unknown, or the new data null and so every value removed).
template <typename DiffObserver, typename Key>
void tellChangedPaths(DiffObserver& observer, const nlohmann::json& previous, const std::string& text, const Key& key) {
    if (previous.is_null() || text.empty()) return;
    ZMJson held(previous);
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

}  // namespace qrx::data
