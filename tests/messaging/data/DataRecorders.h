/*
 * Turns the notifications of the document, list and map wrappers into short texts, so that a test
 * can compare a whole sequence with one matcher. Each observer formats a call and appends it to
 * its log; the list and map observers then run an optional hook, through which a test can act from
 * inside a notification. The fixture at the end supplies the executor, sync client and
 * configuration the wrappers are made from. Since the executor is manual, a test triggers
 * something, calls run() and only then looks at the log. Small builders supply list and map items
 * for the fakes.
 */
#pragma once

// Observers of the data wrappers that record each call as a text, in order,
// and the tests' common set-up: the wrappers over fakes of the sync objects,
// their notifications run when the test runs the manual executor.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messaging/data/IZMDataDocumentObserver.h"
#include "messaging/data/IZMDataListObserver.h"
#include "messaging/data/IZMDataMapObserver.h"
#include "messaging/data/ZMDataDocument.h"
#include "messaging/data/ZMDataList.h"
#include "messaging/data/ZMDataMap.h"
#include "tests/messaging/data/FakeSyncObjects.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/sync/entities/EntityRecorders.h"

namespace qrx::testing {

// A comma goes before each index but the first: {3, 5} gives "[3,5]" and an empty vector gives
// "[]".
inline std::string indexesText(const std::vector<int64_t>& indexes) {
    std::string text = "[";
    for (std::size_t i = 0; i < indexes.size(); ++i) text += (i ? "," : "") + std::to_string(indexes[i]);
    return text + "]";
}

// "bound(sid)", "removed(sid)", "error(status,code,message)", "key(path)".
class DocumentObserver final : public IZMDataDocumentObserver, public NotificationLog {
public:
    void onObjectBound(const std::shared_ptr<ZMDataDocument>& document) override {
        add("bound(" + document->getSid() + ")");
    }
    void onRemoved(const std::shared_ptr<ZMDataDocument>& document) override {
        add("removed(" + document->getSid() + ")");
    }
    void onError(const std::shared_ptr<ZMDataDocument>&, const ZErrorInfo& error) override {
        add("error(" + errorText(error) + ")");
    }
    void onKeyChanged(const std::shared_ptr<ZMDataDocument>&, const std::string& path) override {
        add("key(" + path + ")");
    }
};

// "bound", "error(...)", "done([...],id)", "queryError(...,id)",
// "addResult(...,id)", "updated(index,text)", "added(index)",
// "removed(index)", "context", "key(index,path)", "subscribed". The hook runs
// after each call is recorded, on the wrapper's strand, with the wrapper when
// the call names it (the binding, a query's end, an addition).
class ListObserver final : public IZMDataListObserver, public NotificationLog {
public:
    void onObjectBound(const ListPtr& list) override { record("bound", list); }
    void onError(const ListPtr&, const ZErrorInfo& error) override { record("error(" + errorText(error) + ")"); }
    void onQueryDone(const ListPtr& list, const std::vector<int64_t>& indexes, int requestId) override {
        // Stored before the call is recorded, so the hook can already read it. It holds the
        // complete indexes of the latest query, including those the text below shortens to a
        // count.
        lastQuery = indexes;
        // Up to 12 indexes are written out; 13 give "done(13 items,id)", which keeps the
        // expectations of large queries readable.
        record(indexes.size() > 12
                   ? "done(" + std::to_string(indexes.size()) + " items," + std::to_string(requestId) + ")"
                   : "done(" + indexesText(indexes) + "," + std::to_string(requestId) + ")",
               list);
    }
    // The list is not passed on, so a hook receives null here and must check the call's text
    // before it uses the pointer.
    void onQueryError(const ListPtr&, const ZErrorInfo& error, int requestId) override {
        record("queryError(" + errorText(error) + "," + std::to_string(requestId) + ")");
    }
    void onItemAddResult(const ListPtr&, const ZErrorInfo& error, int requestId) override {
        record("addResult(" + errorText(error) + "," + std::to_string(requestId) + ")");
    }
    void onItemUpdated(const ListPtr&, int64_t index, const std::string& data) override {
        record("updated(" + std::to_string(index) + "," + data + ")");
    }
    void onItemAdded(const ListPtr& list, int64_t index) override {
        record("added(" + std::to_string(index) + ")", list);
    }
    void onItemRemoved(const ListPtr&, int64_t index) override { record("removed(" + std::to_string(index) + ")"); }
    void onContextUpdated(const ListPtr&) override { record("context"); }
    void onItemKeyChanged(const ListPtr&, int64_t index, const std::string& path) override {
        record("key(" + std::to_string(index) + "," + path + ")");
    }
    void onSubscriptionStateChanged() override { record("subscribed"); }

    // Left empty unless a test sets it. The list argument is null for calls recorded without one,
    // such as errors, updates and removals.
    std::function<void(const std::string& call, const ListPtr& list)> hook;
    std::vector<int64_t> lastQuery;

private:
    // The text is added first, so a hook that looks at the log finds the call it was run for at
    // its end.
    void record(const std::string& call, const ListPtr& list = nullptr) {
        add(call);
        if (hook) hook(call, list);
    }
};

// As the list's, with "page(count,id)" and "done(count,id)" for the pages of
// queryAll (their keys in pages), and "updated(key,text,previous)".
class MapObserver final : public IZMDataMapObserver, public NotificationLog {
public:
    void onObjectBound(const MapPtr& map) override { record("bound", map); }
    void onError(const MapPtr&, const ZErrorInfo& error) override { record("error(" + errorText(error) + ")"); }
    void onQueryPage(const MapPtr& map, const Keys& keys, int requestId) override {
        // The keys are kept before the hook runs, and the text carries just their number, so a
        // test compares the keys themselves through pages.
        pages.push_back(keys);
        record("page(" + std::to_string(keys.size()) + "," + std::to_string(requestId) + ")", map);
    }
    void onQueryDone(const MapPtr& map, const Keys& keys, int requestId) override {
        // The closing call adds its keys too: a query told as one page and then done leaves two
        // entries. An empty result still leaves an empty entry, so entries match calls one to one.
        pages.push_back(keys);
        record("done(" + std::to_string(keys.size()) + "," + std::to_string(requestId) + ")", map);
    }
    void onQueryError(const MapPtr&, const ZErrorInfo& error, int requestId) override {
        record("queryError(" + errorText(error) + "," + std::to_string(requestId) + ")");
    }
    void onItemAdded(const MapPtr&, const std::string& key) override { record("added(" + key + ")"); }
    void onItemRemoved(const MapPtr&, const std::string& key) override { record("removed(" + key + ")"); }
    // Both the new and the previous text are recorded, in that order, so a mix-up of the two
    // shows.
    void onItemUpdated(const MapPtr&, const std::string& key, const std::string& data,
                       const std::string& previousData) override {
        record("updated(" + key + "," + data + "," + previousData + ")");
    }
    void onItemKeyChanged(const MapPtr&, const std::string& key, const std::string& path) override {
        record("key(" + key + "," + path + ")");
    }
    void onSubscriptionStateChanged(const MapPtr&) override { record("subscribed"); }

    // Receives the map for the binding and for a query's pages and end; for the other calls it is
    // null.
    std::function<void(const std::string& call, const MapPtr& map)> hook;
    std::vector<Keys> pages;

private:
    void record(const std::string& call, const MapPtr& map = nullptr) {
        add(call);
        if (hook) hook(call, map);
    }
};

// The wrappers on the manual executor, opened through a fake sync client.
class DataWrapperTest : public ::testing::Test {
protected:
    // Runs after the members of a derived fixture are gone but before those declared here, so the
    // executor is stopped while the client and the capture still exist.
    ~DataWrapperTest() override { executor->stop(); }

    // Every notification posted so far, and what those post.
    void run() { executor->runPending(); }

    // The capture is synchronised first so that the search covers what was logged before this
    // call.
    bool logged(const std::string& text) {
        capture.sync();
        return capture.contains(text);
    }

    // The item type cannot be deduced, as there are no arguments, so the caller has to name it, as
    // in none<tessel::MapItem>().
    template <typename Item>
    static std::vector<std::shared_ptr<const Item>> none() {
        return {};
    }
    // Builds consecutive items from first up to, but not including, first + count: listItems(5, 3)
    // gives the indexes 5, 6 and 7 with the data {"n":5} to {"n":7}. A count of zero or below
    // gives an empty vector.
    static std::vector<std::shared_ptr<const tessel::ListItem>> listItems(int64_t first, int64_t count) {
        std::vector<std::shared_ptr<const tessel::ListItem>> items;
        for (int64_t index = first; index < first + count; ++index) {
            items.push_back(std::make_shared<const tessel::ListItem>(index, nlohmann::json{{"n", index}}, std::nullopt,
                                                                     std::nullopt));
        }
        return items;
    }
    // For a test that needs its own data; the two optional arguments stay unset, as in
    // listItems().
    static std::shared_ptr<const tessel::ListItem> listItem(int64_t index, nlohmann::json data) {
        return std::make_shared<const tessel::ListItem>(index, std::move(data), std::nullopt, std::nullopt);
    }
    static std::shared_ptr<const tessel::MapItem> mapItem(std::string key, nlohmann::json data) {
        return std::make_shared<const tessel::MapItem>(std::move(key), std::move(data), std::nullopt, std::nullopt);
    }

    LogCapture capture;
    // Declared after the capture and therefore destroyed before it.
    ScopedLogger logger{0};
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeSyncClient> client = std::make_shared<FakeSyncClient>();
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>();
};

}  // namespace qrx::testing
