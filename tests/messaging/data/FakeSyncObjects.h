/*
 * Lets tests script what the sync layer answers and inspect what it was asked. FakeSyncClient
 * notes the arguments of each open and keeps the observer, through which a test can play the
 * service's events. The fake list and map share one template that takes item reads from a queue of
 * scripted answers before its own items, and cuts queries into pages linked by a closure.
 * Counters, scripts and queries are guarded by one mutex per object; the public fields are not, so
 * a test should touch them only while no call is running.
 */
#pragma once

// Stand-ins of the sync client and of its documents, lists and maps: what the
// data wrappers call on them is recorded, and every future they hand out is
// completed on the executor the test gives, or held for the test to complete
// (or break, by dropping its promise).

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/future.h"
#include "sync/core/IZSClient.h"
#include "sync/core/IZSDocument.h"
#include "sync/core/IZSList.h"
#include "sync/core/IZSMap.h"

namespace qrx::testing {

// The value is set before the future is taken, so the caller gets one that is already complete. It
// stays valid after the local promise is gone.
template <typename T>
future<T> completedOn(const std::weak_ptr<AbstractExecutor>& executor, T value) {
    promise<T> producer(executor);
    producer.setValue(std::move(value));
    return producer.getFuture();
}

// Result cannot be deduced from the arguments, so callers name it. It must offer fromError.
template <typename Result>
Result failed(int status, int code, const std::string& message) {
    return Result::fromError(ZErrorInfo(status, code, message));
}

// The calls of the interfaces that the wrappers never make fail at once.
class FakeEntityBase {
public:
    // The executor is held weakly, so the test has to keep it alive while it expects answers.
    explicit FakeEntityBase(std::weak_ptr<AbstractExecutor> executor, std::string sid)
        : executor_(std::move(executor)), sid_(std::move(sid)) {}

    // Counts calls, not the current state: subscribing, unsubscribing and subscribing again gives
    // 2 here and 1 in unsubscribes().
    int subscribes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return subscribes_;
    }
    int unsubscribes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return unsubscribes_;
    }

protected:
    // Answers with an ordinary error result, so a caller that does get here finishes through its
    // usual failure path instead of waiting.
    template <typename Result>
    future<Result> unused() const {
        return completedOn(executor_, failed<Result>(0, 1, "not used by the wrappers"));
    }
    void countSubscribe() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++subscribes_;
    }
    void countUnsubscribe() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++unsubscribes_;
    }

    const std::weak_ptr<AbstractExecutor> executor_;
    const std::string sid_;
    // Mutable so that const getters can lock it. It is not recursive, so code that holds it must
    // not call another method that locks it.
    mutable std::mutex mutex_;
    int subscribes_ = 0;
    int unsubscribes_ = 0;
};

// The data are fixed at construction: setData and mutateData fail without touching them, and
// subscribing only adds to the count.
class FakeDocument : public IZSDocument, public FakeEntityBase {
public:
    FakeDocument(std::weak_ptr<AbstractExecutor> executor, std::string sid, nlohmann::json data)
        : FakeEntityBase(std::move(executor), std::move(sid)), data_(std::move(data)) {}

    const std::string& getSid() const override { return sid_; }
    std::string getUniqueName() const override { return {}; }
    std::string getPurpose() const override { return {}; }
    optional<int64_t> getDateExpires() const override { return std::nullopt; }
    optional<int64_t> getDateUpdated() const override { return std::nullopt; }
    nlohmann::json getData() const override { return data_; }
    future<VoidResult> setTtl(int) override { return unused<VoidResult>(); }
    future<DataResult> setData(nlohmann::json, std::shared_ptr<ZSDocumentMetadata>) override {
        return unused<DataResult>();
    }
    future<DataResult> mutateData(std::shared_ptr<IZSMutator>, std::shared_ptr<ZSDocumentMetadata>) override {
        return unused<DataResult>();
    }
    future<VoidResult> removeDocument() override { return unused<VoidResult>(); }
    void subscribe() override { countSubscribe(); }
    void unsubscribe() override { countUnsubscribe(); }

private:
    const nlohmann::json data_;
};

// A page of a collection's items as the fake collections serve them.
template <typename Item>
class FakePaginator : public IZSPaginator<Item> {
public:
    using PageResult = typename IZSPaginator<Item>::PageResult;
    using Next = std::function<future<PageResult>()>;

    // An empty next marks the last page; hasNextPage reports exactly that.
    FakePaginator(std::vector<Item> items, Next next) : items_(std::move(items)), next_(std::move(next)) {}

    std::vector<Item> getItems() const override { return items_; }
    bool hasNextPage() const override { return static_cast<bool>(next_); }
    bool hasPreviousPage() const override { return false; }
    // This is the number of items in this page, which on the last page can be below the size the
    // query asked for.
    unsigned getPageSize() const override { return static_cast<unsigned>(items_.size()); }
    // Calling an empty std::function throws std::bad_function_call, so check hasNextPage first.
    future<PageResult> requestNextPage() override { return next_(); }
    future<PageResult> requestPreviousPage() override { return {}; }

private:
    const std::vector<Item> items_;
    const Next next_;
};

// What the fake collections do with a query: serve its items in pages, and
// on the page the test names fail with an error or break the promise.
struct PageScript {
    std::size_t failingPage = 0;  // 1-based; 0 when every page is served
    bool breakPromise = false;    // the failing page's promise is dropped unset
    // Used only when breakPromise is false, since a dropped promise carries no result.
    ZErrorInfo error;
};

// The items of a list (by index) or map (by key), queried in pages.
template <typename Interface, typename Key, typename Item>
class FakeCollection : public Interface, public FakeEntityBase {
public:
    using ItemPtr = std::shared_ptr<const Item>;
    using ItemResult = typename Interface::ItemResult;
    using PaginatorResult = typename Interface::PaginatorResult;
    using VoidResult = typename Interface::VoidResult;
    using ContextResult = typename Interface::ContextResult;
    using IteratorResult = typename Interface::IteratorResult;

    // Pass the items in ascending key order. Queries keep the given order and merely reverse it
    // for descending ones; nothing here sorts.
    FakeCollection(std::weak_ptr<AbstractExecutor> executor, std::string sid, std::vector<ItemPtr> items)
        : FakeEntityBase(std::move(executor), std::move(sid)), items_(std::move(items)) {}

    const std::string& getSid() const override { return sid_; }
    std::string getUniqueName() const override { return {}; }
    std::string getPurpose() const override { return {}; }
    optional<int64_t> getDateExpires() const override { return std::nullopt; }
    optional<int64_t> getDateUpdated() const override { return std::nullopt; }
    future<VoidResult> setTtl(int) override { return unused<VoidResult>(); }
    future<IteratorResult> iterate(const typename Interface::QueryOptions&) override {
        return unused<IteratorResult>();
    }
    future<ContextResult> getContext() override { return unused<ContextResult>(); }
    future<VoidResult> setContext(nlohmann::json) override { return unused<VoidResult>(); }
    future<ContextResult> reservedContextOperation() override { return unused<ContextResult>(); }
    void subscribe() override { countSubscribe(); }
    void unsubscribe() override { countUnsubscribe(); }

    // Answers of getItem, in order; beyond them, the item itself or a failure.
    void scriptItemRead(future<ItemResult> answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        reads_.push_back(std::move(answer));
    }
    void scriptPages(PageScript script) {
        // The script is read anew for each page, so a change made between two pages applies to the
        // next one.
        std::lock_guard<std::mutex> lock(mutex_);
        pageScript_ = std::move(script);
    }
    // The page size, order and start of each query.
    std::vector<std::string> queries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_;
    }
    // A page that fails or breaks its promise counts too, because the counter goes up before the
    // script is looked at. With failingPage 2, a query followed to its failure gives 2.
    std::size_t pagesServed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pagesServed_;
    }

protected:
    future<ItemResult> readItem(const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A scripted answer goes to the next read whatever its key, and is used once. A test that
        // reads several keys must queue the answers in the order of the reads.
        if (!reads_.empty()) {
            future<ItemResult> answer = std::move(reads_.front());
            reads_.pop_front();
            return answer;
        }
        for (const ItemPtr& item : items_) {
            if (keyOf(*item) == key) return completedOn(executor_, ItemResult::fromValue(item));
        }
        return completedOn(executor_, failed<ItemResult>(404, 54201, "Item not found"));
    }

public:
    // Filters the items by the start key, turns them round if needed and serves the first page.
    // With indexes 0 to 4, a descending query of size 2 from 3 is logged as "desc 2 from 3" and
    // gives [3,2], then [1,0].
    future<PaginatorResult> queryItems(const typename Interface::QueryOptions& options) override {
        std::vector<ItemPtr> ordered;
        {
            // This lock has to end before page() is called, because page() takes the same mutex
            // and would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            queries_.push_back(std::string(options.order() == ZSQueryOrder::Ascending ? "asc" : "desc") + " " +
                               std::to_string(options.pageSize()) +
                               (options.hasFrom() ? " from " + keyText(options.from()) : std::string()));
            for (const ItemPtr& item : items_) {
                // The start key itself is included in both directions: from 2 among 0 to 4 keeps
                // 2, 3, 4 ascending and 0, 1, 2 descending. Map keys compare as text, so "CH10"
                // comes before "CH2".
                if (!options.hasFrom()) {
                    ordered.push_back(item);
                } else if (options.order() == ZSQueryOrder::Ascending ? keyOf(*item) >= options.from()
                                                                      : keyOf(*item) <= options.from()) {
                    ordered.push_back(item);
                }
            }
        }
        if (options.order() == ZSQueryOrder::Descending) std::reverse(ordered.begin(), ordered.end());
        // The filtered list is built once and shared by all the pages of this query, so later
        // pages continue the same selection.
        return page(std::make_shared<std::vector<ItemPtr>>(std::move(ordered)), 0, options.pageSize(), 1);
    }

private:
    // These overloads are all that the template needs to know about its item types: how to get an
    // item's key and how to print it.
    static int64_t keyOf(const tessel::ListItem& item) { return item.index; }
    static std::string keyOf(const tessel::MapItem& item) { return item.key; }
    static std::string keyText(int64_t index) { return std::to_string(index); }
    static std::string keyText(const std::string& key) { return key; }

    // Serves the items from offset on and, if some remain, attaches a closure that calls this
    // method again with the next offset and number. The number starts at 1, so a failingPage of 0
    // never matches.
    future<PaginatorResult> page(std::shared_ptr<std::vector<ItemPtr>> ordered, std::size_t offset, unsigned size,
                                 std::size_t number) {
        PageScript script;
        {
            // The script is copied under the lock, so the rest of the method works on one
            // consistent version without holding it.
            std::lock_guard<std::mutex> lock(mutex_);
            ++pagesServed_;
            script = pageScript_;
        }
        if (number == script.failingPage) {
            if (script.breakPromise) {
                // The promise is destroyed on return without a value, which leaves the caller with
                // a broken future.
                promise<PaginatorResult> dropped(executor_);
                return dropped.getFuture();
            }
            return completedOn(executor_, PaginatorResult::fromError(script.error));
        }
        // The end is capped at the number of items: five items in pages of 2 end at 2, 4 and 5, so
        // the third page holds one item. The size must be above 0, or the end would never move
        // past the offset.
        const std::size_t end = std::min(ordered->size(), offset + size);
        std::vector<ItemPtr> items(ordered->begin() + static_cast<std::ptrdiff_t>(offset),
                                   ordered->begin() + static_cast<std::ptrdiff_t>(end));
        typename FakePaginator<ItemPtr>::Next next;
        if (end < ordered->size()) {
            // The closure shares ownership of the items but holds a plain pointer to this
            // collection, which must therefore outlive its paginators.
            next = [this, ordered, end, size, number] { return page(ordered, end, size, number + 1); };
        }
        return completedOn(executor_, PaginatorResult::fromValue(
                                          std::make_shared<FakePaginator<ItemPtr>>(std::move(items), std::move(next))));
    }

    // Never changes after construction, so a write the wrappers make does not show up in later
    // reads or queries.
    const std::vector<ItemPtr> items_;
    std::deque<future<ItemResult>> reads_;
    PageScript pageScript_;
    std::vector<std::string> queries_;
    std::size_t pagesServed_ = 0;
};

class FakeList : public FakeCollection<IZSList, int64_t, tessel::ListItem> {
public:
    using FakeCollection::FakeCollection;

    future<ItemResult> getItem(int64_t index) override { return readItem(index); }
    future<VoidResult> setItemTtl(int64_t, int) override { return unused<VoidResult>(); }
    future<VoidResult> removeItem(int64_t) override { return unused<VoidResult>(); }
    future<ItemResult> setItem(int64_t, nlohmann::json, std::shared_ptr<ZSListItemMetadata>) override {
        return unused<ItemResult>();
    }
    future<ItemResult> mutateItem(int64_t, std::shared_ptr<IZSMutator>, std::shared_ptr<ZSListItemMetadata>) override {
        return unused<ItemResult>();
    }
    future<VoidResult> removeList() override { return unused<VoidResult>(); }

    // What addItem answers; the data it was given are kept.
    void scriptAdd(future<ItemResult> answer) { addAnswer_ = std::move(answer); }
    // Keeps the data and returns the scripted future by copy, so the same answer serves each add
    // until scriptAdd sets another. The item does not join the collection, and getItem will not
    // find it.
    future<ItemResult> addItem(nlohmann::json data, std::shared_ptr<ZSListItemMetadata>) override {
        added.push_back(std::move(data));
        return addAnswer_;
    }
    std::vector<nlohmann::json> added;

private:
    future<ItemResult> addAnswer_;
};

// Only reads, queries and the subscription counters do real work here; the calls that would change
// the map give the error of unused().
class FakeMap : public FakeCollection<IZSMap, std::string, tessel::MapItem> {
public:
    using FakeCollection::FakeCollection;

    future<ItemResult> getItem(const std::string& key) override { return readItem(key); }
    future<VoidResult> setItemTtl(const std::string&, int) override { return unused<VoidResult>(); }
    future<VoidResult> removeItem(const std::string&) override { return unused<VoidResult>(); }
    future<ItemResult> setItem(const std::string&, nlohmann::json, std::shared_ptr<ZSMapItemMetadata>) override {
        return unused<ItemResult>();
    }
    future<ItemResult> mutateItem(const std::string&, std::shared_ptr<IZSMutator>,
                                  std::shared_ptr<ZSMapItemMetadata>) override {
        return unused<ItemResult>();
    }
    future<VoidResult> removeMap() override { return unused<VoidResult>(); }
};

// Records each open as "kind name mode strategy ttl data context purpose" and
// keeps the observer; the futures it answers are never completed, except a
// document open's when the test gives the answer.
class FakeSyncClient : public IZSClient {
public:
    OpenFuture<IZSDocument> openDocument(std::weak_ptr<IZSDocumentObserver> observer, const IZSOpenOptions& options,
                                         Timeout timeout) override {
        record("document", options, timeout);
        documentObserver = std::move(observer);
        // The observer is stored before this runs, so documentAnswer may already use it. It is
        // called for each open and can return a different future every time.
        return documentAnswer ? documentAnswer() : OpenFuture<IZSDocument>();
    }
    OpenFuture<IZSList> openList(std::weak_ptr<IZSListObserver> observer, const IZSOpenOptions& options,
                                 Timeout timeout) override {
        record("list", options, timeout);
        listObserver = std::move(observer);
        return {};
    }
    OpenFuture<IZSMap> openMap(std::weak_ptr<IZSMapObserver> observer, const IZSOpenOptions& options,
                               Timeout timeout) override {
        record("map", options, timeout);
        mapObserver = std::move(observer);
        return {};
    }
    OpenFuture<IZSStream> openStream(std::weak_ptr<IZSStreamObserver>, const IZSOpenOptions& options,
                                     Timeout timeout) override {
        record("stream", options, timeout);
        return {};
    }
    void shutdown(int) override {}
    // Throws rather than returning quietly, so an unexpected call makes itself seen.
    void simulateCrash() override { throw std::logic_error("not used by the wrappers"); }

    // Opens of all kinds go into this one list, so it also shows their order relative to each
    // other.
    std::vector<std::string> opens;
    std::function<OpenFuture<IZSDocument>()> documentAnswer;
    // Each pointer holds the observer of the latest open of its kind. Being weak, it does not keep
    // the observer alive, so a test must lock it and check for null before sending an event.
    std::weak_ptr<IZSDocumentObserver> documentObserver;
    std::weak_ptr<IZSListObserver> listObserver;
    std::weak_ptr<IZSMapObserver> mapObserver;

private:
    // Puts all the options into one line that a test can compare as a whole. For a timeout only
    // its presence is noted, not its length, and a null JSON value prints as "null".
    void record(const std::string& kind, const IZSOpenOptions& options, const Timeout& timeout) {
        opens.push_back(kind + " " + options.uniqueName() + " mode=" + std::to_string(options.mode()) +
                        " strategy=" + std::to_string(options.strategy()) + " ttl=" + std::to_string(options.ttl()) +
                        " data=" + options.data().dump() + " context=" + options.context().dump() +
                        " purpose=" + options.purpose() + (timeout ? " timeout" : ""));
    }
};

}  // namespace qrx::testing
