#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/optional.h"
#include "sync/core/ZSQueryOptions.h"
#include "sync/entities/ZSList.h"
#include "sync/entities/ZSMap.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/EntityClientTest.h"

namespace qrx::testing {

// The real query options, from `from` when one is given.
template <typename K>
ZSQueryOptions<K> TestQueryOptions(ZSQueryOrder order, unsigned pageSize, optional<K> from = std::nullopt) {
    const bool hasFrom = from.has_value();
    return ZSQueryOptions<K>(hasFrom, hasFrom ? std::move(*from) : K(), order, pageSize);
}

// Answers what the change makes of the data it is given, and remembers each.
class TestMutator : public IZSMutator {
public:
    explicit TestMutator(std::function<nlohmann::json(const nlohmann::json&)> change) : change_(std::move(change)) {}
    nlohmann::json mutate(nlohmann::json data) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(data);
        }
        return change_(data);
    }
    std::vector<nlohmann::json> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    const std::function<nlohmann::json(const nlohmann::json&)> change_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> seen_;
};

// {"n": n + 1}, or {"n": 1} for an item that is not there.
inline std::shared_ptr<TestMutator> incrementing() {
    return std::make_shared<TestMutator>([](const nlohmann::json& data) {
        return nlohmann::json{{"n", data.is_null() ? 1 : data.at("n").get<int>() + 1}};
    });
}

// The items {"n": 0}, {"n": 1}, ... of a list seeded with `count` of them.
inline std::vector<nlohmann::json> numbered(int count) {
    std::vector<nlohmann::json> items;
    for (int i = 0; i < count; ++i) items.push_back({{"n", i}});
    return items;
}

// An item as "key=data"; a list's key is its index.
template <typename ItemRecord>
std::string entryText(const ItemRecord& item) {
    return keyText(item) + "=" + item.data.dump();
}

// Lists and maps through the sync client against the simulated Tessel
// service, which answers from its state, pushes their events and has a second
// writer. Everything happens when the test runs the manual executor.
class CollectionClientTest : public EntityClientTest {
protected:
    // Opens with the items, up to a page of them, when asked to.
    static constexpr IZSOpenOptions::Strategy kWithItems = 1;

    CollectionClientTest() : EntityClientTest(true) {}
    ~CollectionClientTest() override {
        list.reset();
        map.reset();
    }

    // Seeds "items" with the data given at the indexes 0, 1, ... and opens it.
    void openList(const std::vector<nlohmann::json>& items, IZSOpenOptions::Strategy strategy = 0) {
        listSid = tessel().seed({TesselKind::List, "", std::nullopt, nlohmann::json{{"c", 1}}, items, {}});
        openSeededList(strategy);
    }
    // Opens the list listSid names.
    void openSeededList(IZSOpenOptions::Strategy strategy = 0) {
        list = open<ZSList>(listObserver, listSid, strategy);
        ASSERT_TRUE(list);
        itemsUrl = tessel().describe(listSid).at("links").at("items").get<std::string>();
    }
    // Seeds "entries" with the keys and data given and opens it.
    void openMap(const std::vector<std::pair<std::string, nlohmann::json>>& entries,
                 IZSOpenOptions::Strategy strategy = 0) {
        mapSid = tessel().seed({TesselKind::Map, "", std::nullopt, nlohmann::json{{"c", 1}}, {}, entries});
        openSeededMap(strategy);
    }
    void openSeededMap(IZSOpenOptions::Strategy strategy = 0) {
        map = open<ZSMap>(mapObserver, mapSid, strategy);
        ASSERT_TRUE(map);
        entriesUrl = tessel().describe(mapSid).at("links").at("items").get<std::string>();
    }

    std::string listItemUrl(int64_t index) const { return itemsUrl + "/" + std::to_string(index); }
    std::string mapItemUrl(const std::string& key) const { return entriesUrl + "/" + key; }

    // An event of the collection as the service pushes it.
    void pushEvent(const std::string& type, const std::string& sidMember, const std::string& sid,
                   const nlohmann::json& members) {
        service->push(tessel_wire::kEventMessageType,
                      nlohmann::json{{"event_type", type}, {"event", with({{sidMember, sid}}, members)}}.dump());
        settle();
    }

    // The calls other than the subscription states.
    static std::vector<std::string> told(const NotificationLog& log) {
        std::vector<std::string> calls;
        for (const std::string& call : log.calls()) {
            if (call.rfind("state(", 0) != 0) calls.push_back(call);
        }
        return calls;
    }

    // An item read's or write's answer: the item as entryText gives it, or the failure.
    template <typename Result>
    static std::string itemText(ResultWaiter<Result>& waiter) {
        if (!waiter.arrived()) return "pending";
        const Result result = *waiter.wait();
        if (!result.success) return "failed(" + errorText(result.error) + ")";
        return entryText(*result.value);
    }

    template <typename Result>
    static std::string outcome(ResultWaiter<Result>& waiter) {
        if (!waiter.arrived()) return "pending";
        const Result result = *waiter.wait();
        return result.success ? "ok" : "failed(" + errorText(result.error) + ")";
    }

    std::shared_ptr<ListRecorder> listObserver = std::make_shared<ListRecorder>();
    std::shared_ptr<MapRecorder> mapObserver = std::make_shared<MapRecorder>();
    std::shared_ptr<ZSList> list;
    std::shared_ptr<ZSMap> map;
    std::string listSid;
    std::string mapSid;
    std::string itemsUrl;
    std::string entriesUrl;

private:
    template <typename Entity, typename Recorder>
    std::shared_ptr<Entity> open(const std::shared_ptr<Recorder>& observer, const std::string& name,
                                 IZSOpenOptions::Strategy strategy) {
        ZSOpenOptions options = openOptions(IZSOpenOptions::Open, name);
        options.setStrategy(strategy);
        using Interface = typename Entity::Interface;
        std::shared_ptr<Entity> opened;
        if constexpr (std::is_same_v<Interface, IZSList>) {
            ResultWaiter<ZSOperationResult<std::shared_ptr<IZSList>>> waiter(
                client->openList(observer, options, std::nullopt));
            settle();
            if (waiter.arrived() && waiter.wait()->success) {
                opened = std::dynamic_pointer_cast<Entity>(waiter.wait()->value);
            }
        } else {
            ResultWaiter<ZSOperationResult<std::shared_ptr<IZSMap>>> waiter(
                client->openMap(observer, options, std::nullopt));
            settle();
            if (waiter.arrived() && waiter.wait()->success) {
                opened = std::dynamic_pointer_cast<Entity>(waiter.wait()->value);
            }
        }
        observer->clear();
        markRequests();
        return opened;
    }
};

}  // namespace qrx::testing
