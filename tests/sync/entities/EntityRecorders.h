/*
 * Turns observer callbacks into lines of text, so that a test can compare what was heard as plain
 * strings. Each recorder is both an observer and a NotificationLog: a callback formats its
 * arguments and appends one text under the log's mutex, which then wakes threads blocked in
 * waitFor. Where a hook is set, it runs on the notifying thread once the text is stored and the
 * log's lock is released, so it may read the log itself. Lists and maps share one template, which
 * relies on the keyText overloads to spell an index or a key.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/core/IZSDocumentObserver.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/IZSMapObserver.h"
#include "sync/core/IZSStreamObserver.h"

namespace qrx::testing {

// What an observer heard, one text per call, in order; waits are on calls,
// never on time passing.
class NotificationLog {
public:
    void add(std::string call) {
        {
            // The inner scope frees the mutex before the notify, so a woken waiter does not block
            // on it again at once.
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy made under the lock, so the caller can go through it while other threads go on
        // adding.
        return calls_;
    }
    // The calls that start with the prefix.
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> found;
        // The other overload locks and copies; locking here as well would deadlock, since the
        // mutex is not recursive.
        for (const std::string& call : calls()) {
            // A call shorter than the prefix simply compares unequal, and an empty prefix matches
            // every call.
            if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
        }
        return found;
    }
    // True once `count` calls with the prefix arrived; false after a generous timeout.
    bool waitFor(const std::string& prefix, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked under the mutex before the first sleep, so calls that came
        // before the wait count too. On timeout the result is the condition's last value.
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            // Each comparison adds 0 or 1. With "opened", "state(1,r1)" and "state(2,r1)" logged,
            // the prefix "state(" gives 2. Counting starts at the last clear, so waiting for one
            // more call of a kind already heard needs a higher count.
            for (const std::string& call : calls_) seen += call.compare(0, prefix.size(), prefix) == 0;
            return seen >= count;
        });
    }
    // Later waits count from zero again. Nobody is notified, because fewer calls cannot fulfil a
    // wait.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    // Mutable, like the mutex, because the const waitFor locks and sleeps on them.
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
};

// The message is not escaped and may hold commas itself, so it comes last: 404, 7 and "a,b" give
// "404,7,a,b".
inline std::string errorText(const ZErrorInfo& error) {
    return std::to_string(error.status) + "," + std::to_string(error.code) + "," + error.message;
}

// Records a document's notifications as "updated(own,new,old)",
// "removed(own,data)", "error(status,code,message)" and "state(n,revision)".
// The hooks run after the call is recorded.
class DocumentRecorder : public IZSDocumentObserver, public NotificationLog {
public:
    void onOpened(const std::shared_ptr<IZSDocument>&) override { add("opened"); }
    void onRemoved(bool ownRemoval, const nlohmann::json& lastData) override {
        // dump() writes compact JSON with object keys sorted, so an expected text must read
        // {"a":1,"b":2} whatever the order the data was built in.
        add("removed(" + std::string(ownRemoval ? "true" : "false") + "," + lastData.dump() + ")");
    }
    void onUpdated(bool ownChange, const nlohmann::json& newData, const nlohmann::json& oldData) override {
        // New data comes before old: a change of n from 1 to 2 reads
        // updated(true,{"n":2},{"n":1}).
        add("updated(" + std::string(ownChange ? "true" : "false") + "," + newData.dump() + "," + oldData.dump() + ")");
        if (updatedHook) updatedHook(ownChange, newData);
    }
    void onError(const ZErrorInfo& error) override { add("error(" + errorText(error) + ")"); }
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& revision) override {
        // The state is logged as its enumerator's number, so reordering the enum changes the texts
        // that tests expect.
        add("state(" + std::to_string(static_cast<int>(state)) + "," + revision + ")");
        if (stateHook) stateHook(state);
    }

    // Both hooks are read without a lock, so they have to be set before another thread can notify
    // this recorder.
    std::function<void(bool, const nlohmann::json&)> updatedHook;
    std::function<void(ZSSubscriptionState)> stateHook;
};

// Records a stream's notifications as "published(own,sid,data)",
// "removed(own)", "error(status,code,message)" and "state(n)".
class StreamRecorder : public IZSStreamObserver, public NotificationLog {
public:
    void onOpened(const std::shared_ptr<IZSStream>&) override { add("opened"); }
    void onRemoved(bool ownRemoval) override { add("removed(" + std::string(ownRemoval ? "true" : "false") + ")"); }
    void onMessagePublished(bool ownPublish, const std::shared_ptr<const tessel::StreamMessage>& message) override {
        add("published(" + std::string(ownPublish ? "true" : "false") + "," + message->sid + "," +
            message->data.dump() + ")");
        if (publishedHook) publishedHook(ownPublish, *message);
    }
    void onError(const ZErrorInfo& error) override { add("error(" + errorText(error) + ")"); }
    void onSubscriptionStateChanged(ZSSubscriptionState state) override {
        add("state(" + std::to_string(static_cast<int>(state)) + ")");
    }

    std::function<void(bool, const tessel::StreamMessage&)> publishedHook;
};

inline const char* flagText(bool flag) { return flag ? "true" : "false"; }

// How the recorders and the tests name an item: a list's by its index, a map's by its key.
inline std::string keyText(int64_t index) { return std::to_string(index); }
inline std::string keyText(const std::string& key) { return key; }
// Goes through the index overload, so an item and the bare index of a removal are spelled alike:
// index 3 is "3" in both.
inline std::string keyText(const tessel::ListItem& item) { return keyText(item.index); }
inline std::string keyText(const tessel::MapItem& item) { return item.key; }

// Records a list's or a map's notifications as "added(own,key,data)",
// "updated(own,key,data,previous)", "removed(own,key,previous)", "gone(own)",
// "context(own,data,previous)", "error(status,code,message)" and
// "state(n,revision)"; a list's key is its index.
template <typename Observer, typename Entity, typename ItemRecord, typename KeyArgument>
class CollectionRecorder : public Observer, public NotificationLog {
public:
    using Item = std::shared_ptr<const ItemRecord>;

    // Goes straight to the log, so the hook set with setHook does not run for it.
    void onOpened(const std::shared_ptr<Entity>&) override { add("opened"); }
    void onItemAdded(bool own, const Item& item) override {
        record("added(" + std::string(flagText(own)) + "," + keyText(*item) + "," + item->data.dump() + ")");
    }
    void onItemUpdated(bool own, const Item& item, nlohmann::json previous) override {
        record("updated(" + std::string(flagText(own)) + "," + keyText(*item) + "," + item->data.dump() + "," +
               previous.dump() + ")");
    }
    // A removal brings only the key, as an index or a string; the type of KeyArgument picks the
    // keyText overload.
    void onItemRemoved(bool own, KeyArgument key, nlohmann::json previous) override {
        record("removed(" + std::string(flagText(own)) + "," + keyText(key) + "," + previous.dump() + ")");
    }
    // The word differs from an item's "removed(", so waiting for that prefix never matches the end
    // of the whole collection.
    void onRemoved(bool own) override { record("gone(" + std::string(flagText(own)) + ")"); }
    void onContextUpdated(bool own, const std::shared_ptr<const tessel::Context>& context,
                          nlohmann::json previous) override {
        record("context(" + std::string(flagText(own)) + "," + context->data.dump() + "," + previous.dump() + ")");
    }
    void onError(const ZErrorInfo& error) override { record("error(" + errorText(error) + ")"); }
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& revision) override {
        record("state(" + std::to_string(static_cast<int>(state)) + "," + revision + ")");
    }

    // Runs after each call is recorded; may be set while calls arrive.
    void setHook(std::function<void(const std::string& call)> hook) {
        std::lock_guard<std::mutex> lock(hookMutex_);
        hook_ = std::move(hook);
    }

private:
    void record(std::string call) {
        // Copied rather than moved, because the hook below still needs the text.
        add(call);
        std::function<void(const std::string&)> hook;
        {
            // The hook is copied under its lock and called after release, so it may call setHook
            // itself without deadlock. A hook replaced meanwhile still finishes the call it was
            // copied for.
            std::lock_guard<std::mutex> lock(hookMutex_);
            hook = hook_;
        }
        if (hook) hook(call);
    }

    std::mutex hookMutex_;
    std::function<void(const std::string& call)> hook_;
};

using ListRecorder = CollectionRecorder<IZSListObserver, IZSList, tessel::ListItem, int64_t>;
using MapRecorder = CollectionRecorder<IZSMapObserver, IZSMap, tessel::MapItem, const std::string&>;

}  // namespace qrx::testing
