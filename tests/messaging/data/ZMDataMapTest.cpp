#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messaging/data/ZMDataMap.h"
#include "tests/messaging/data/DataRecorders.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ItemResult = IZSMap::ItemResult;

// "k0000", "k0001", ...: ascending as texts too.
std::vector<std::shared_ptr<const tessel::MapItem>> mapItems(int count) {
    std::vector<std::shared_ptr<const tessel::MapItem>> items;
    for (int i = 0; i < count; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%04d", i);
        items.push_back(std::make_shared<const tessel::MapItem>(key, json{{"n", i}}, std::nullopt, std::nullopt));
    }
    return items;
}

class ZMDataMapTest : public DataWrapperTest {
protected:
    ZMDataMapTest() { wrapper = make(); }

    std::shared_ptr<ZMDataMap> make(const std::string& name = "conversations") {
        return std::make_shared<ZMDataMap>(name, client, executor, observer);
    }
    void bind(std::vector<std::shared_ptr<const tessel::MapItem>> items) {
        fake = std::make_shared<FakeMap>(executor, "MP1", std::move(items));
        wrapper->onOpened(fake);
        run();
        observer->clear();
        observer->pages.clear();
    }

    std::shared_ptr<MapObserver> observer = std::make_shared<MapObserver>();
    std::shared_ptr<ZMDataMap> wrapper;
    std::shared_ptr<FakeMap> fake;
};

TEST_F(ZMDataMapTest, QueryAllTellsEveryPageButTheLastAsAPageAndTheLastAsDone) {
    struct Case {
        const char* name;
        int items;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"2,500 keys", 2500, {"page(1000,5)", "page(1000,5)", "done(500,5)"}},
        {"an empty map", 0, {"done(0,5)"}},
        {"one page", 3, {"done(3,5)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = mapItems(c.items);
        bind(items);
        wrapper->queryAll(5);
        run();
        EXPECT_THAT(fake->queries(), ElementsAre("asc 1000"));
        EXPECT_THAT(observer->calls(), ElementsAreArray(c.told));
        std::vector<std::string> keys;
        for (const auto& page : observer->pages) keys.insert(keys.end(), page.begin(), page.end());
        std::vector<std::string> expected;
        for (const auto& item : items) expected.push_back(item->key);
        EXPECT_EQ(keys, expected);
        EXPECT_TRUE(logged("[5] querying all items from MP1"));
    }
}

TEST_F(ZMDataMapTest, QueryAllBeforeTheOpenDoesNothing) {
    wrapper->queryAll(1);
    run();
    EXPECT_THAT(observer->calls(), IsEmpty());
    EXPECT_FALSE(logged("quer"));
}

TEST_F(ZMDataMapTest, AFailedPageEndsQueryAllWithAnError) {
    struct Case {
        const char* name;
        PageScript script;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"the second page refused",
         {2, false, ZErrorInfo(500, 54000, "Service unavailable")},
         {"page(1000,2)", "queryError(500,54000,Service unavailable,2)"}},
        {"the first page's promise broken",
         {1, true, {}},
         {"queryError(0,1," + std::string(std::future_error(std::future_errc::broken_promise).what()) + ",2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind(mapItems(2500));
        fake->scriptPages(c.script);
        wrapper->queryAll(2);
        run();
        EXPECT_THAT(observer->calls(), ElementsAreArray(c.told));
    }
}

TEST_F(ZMDataMapTest, ARemoteItemUpdateGivesItsChangedPathsAndBothTexts) {
    struct Case {
        const char* name;
        json previous;
        json data;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"a changed status",
         {{"status", "joined"}, {"sid", "CH1"}},
         {{"status", "left"}, {"sid", "CH1"}},
         {"key(CH1,/status)", R"(updated(CH1,{"sid":"CH1","status":"left"},{"sid":"CH1","status":"joined"}))"}},
        {"a removed field",
         {{"status", "joined"}, {"sid", "CH1"}},
         {{"sid", "CH1"}},
         {R"(updated(CH1,{"sid":"CH1"},{"sid":"CH1","status":"joined"}))"}},
        {"an uncached item", json(), {{"sid", "CH1"}}, {R"(updated(CH1,{"sid":"CH1"},))"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind(none<tessel::MapItem>());
        wrapper->onItemUpdated(false, mapItem("CH1", c.data), c.previous);
        run();
        EXPECT_THAT(observer->calls(), ElementsAreArray(c.told));
    }
}

TEST_F(ZMDataMapTest, OwnChangesTheMapsRemovalAndItsContextAreNotTold) {
    bind(none<tessel::MapItem>());
    for (bool own : {true, false}) {
        wrapper->onItemAdded(own, mapItem("a", {{"n", 1}}));
        wrapper->onItemUpdated(own, mapItem("b", {{"n", 2}}), json{{"n", 1}});
        wrapper->onItemRemoved(own, "c", json{{"n", 3}});
        wrapper->onContextUpdated(own, std::make_shared<const tessel::Context>(json{{"x", 1}}), json());
        wrapper->onRemoved(own);
    }
    run();
    EXPECT_THAT(observer->calls(), ElementsAre("added(a)", "key(b,/n)", R"(updated(b,{"n":2},{"n":1}))", "removed(c)"));
}

TEST_F(ZMDataMapTest, AnItemReadGivesItsDataOrNothing) {
    bind(mapItems(2));
    EXPECT_EQ(wrapper->getItem("k0001")->dump(), R"({"n":1})");
    EXPECT_EQ(wrapper->getItem("missing"), nullptr);
    fake->scriptItemRead(completedOn(executor, ItemResult::fromValue(mapItem("k0000", json()))));
    EXPECT_EQ(wrapper->getItem("k0000"), nullptr);
    std::vector<std::string> answers;
    wrapper->getItemAsync("k0000").then(
        [&](const std::shared_ptr<ZMJson>& item) { answers.push_back(item ? item->dump() : "none"); });
    EXPECT_THAT(answers, IsEmpty());
    run();
    EXPECT_THAT(answers, ElementsAre(R"({"n":0})"));
}

TEST_F(ZMDataMapTest, AHeldReadNeverWaitsForAnItemTheServiceWouldHaveToGive) {
    bind(mapItems(1));
    EXPECT_EQ(wrapper->getHeldItem("k0000")->dump(), R"({"n":0})");
    // An observer told of an item since removed reads it on an executor thread
    // the read would need: getItem would wait here for good.
    promise<ItemResult> fromTheService(executor);
    fake->scriptItemRead(fromTheService.getFuture());
    EXPECT_EQ(wrapper->getHeldItem("k0000"), nullptr);
    fromTheService.setValue(ItemResult::fromValue(mapItem("k0000", json{{"n", 5}})));
    run();
    EXPECT_EQ(wrapper->getHeldItem("missing"), nullptr);
}

TEST_F(ZMDataMapTest, AQueryOfAReleasedWrapperRequestsNoFurtherPage) {
    bind(mapItems(2500));
    wrapper->queryAll(1);
    wrapper.reset();
    run();
    EXPECT_EQ(fake->pagesServed(), 1u);
    EXPECT_THAT(observer->calls(), IsEmpty());
}

}  // namespace
}  // namespace qrx::testing
