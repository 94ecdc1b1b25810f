#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/constants.h"
#include "messaging/data/ZMDataList.h"
#include "tests/messaging/data/DataRecorders.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ItemResult = IZSList::ItemResult;

std::vector<int64_t> range(int64_t first, int64_t last) {
    std::vector<int64_t> indexes(static_cast<std::size_t>(last - first + 1));
    std::iota(indexes.begin(), indexes.end(), first);
    return indexes;
}

class ZMDataListTest : public DataWrapperTest {
protected:
    ZMDataListTest() { wrapper = make(); }

    std::shared_ptr<ZMDataList> make(const std::string& name = "messages") {
        return std::make_shared<ZMDataList>(name, client, executor, configuration, observer);
    }
    // Binds the wrapper to a list holding the items.
    void bind(std::vector<std::shared_ptr<const tessel::ListItem>> items) {
        fake = std::make_shared<FakeList>(executor, "ES1", std::move(items));
        wrapper->onOpened(fake);
        run();
        observer->clear();
    }

    std::shared_ptr<ListObserver> observer = std::make_shared<ListObserver>();
    std::shared_ptr<ZMDataList> wrapper;
    std::shared_ptr<FakeList> fake;
};

TEST_F(ZMDataListTest, QueriesGatherUpToTheCountInPagesAndReportAscending) {
    enum Operation { Last, After, Before };
    struct Case {
        const char* name;
        int64_t items;
        Operation operation;
        int64_t start;
        uint32_t count;
        const char* largestPage;  // QRXTesselMaxPageSize, unset when null
        std::vector<std::string> queries;
        std::size_t pages;
        std::vector<int64_t> reported;
        const char* lastLine;
    };
    const std::vector<Case> cases = {
        {"last 3 of 10", 10, Last, 0, 3, nullptr, {"desc 3"}, 1, {7, 8, 9}, "query: completed for ES1"},
        {"last 25 of 10", 10, Last, 0, 25, nullptr, {"desc 25"}, 1, range(0, 9), "query: no more items for ES1"},
        {"2,500 after 100",
         3000,
         After,
         100,
         2500,
         nullptr,
         {"asc 1000 from 100"},
         3,
         range(100, 2599),
         "query: completed for ES1"},
        {"2,500 before 2,999",
         3000,
         Before,
         2999,
         2500,
         nullptr,
         {"desc 1000 from 2999"},
         3,
         range(500, 2999),
         "query: completed for ES1"},
        {"last 2,500 of 3,000",
         3000,
         Last,
         0,
         2500,
         nullptr,
         {"desc 1000"},
         3,
         range(500, 2999),
         "query: completed for ES1"},
        {"a configured page of 300",
         1000,
         After,
         0,
         700,
         "300",
         {"asc 300 from 0"},
         3,
         range(0, 699),
         "query: completed for ES1"},
        {"an unreadable page size",
         10,
         After,
         0,
         5,
         "many",
         {"asc 5 from 0"},
         1,
         range(0, 4),
         "query: completed for ES1"},
        {"none", 10, Last, 0, 0, nullptr, {"desc 0"}, 1, {}, "query: completed for ES1"},
    };
    int requestId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configuration->set(config_keys::kTesselMaxPageSize, c.largestPage ? c.largestPage : "1000");
        bind(listItems(0, c.items));
        capture.clear();
        requestId = wrapper->nextRequestId();
        switch (c.operation) {
            case Last:
                wrapper->queryLast(c.count, requestId);
                break;
            case After:
                wrapper->queryAfter(c.start, c.count, requestId);
                break;
            case Before:
                wrapper->queryBefore(c.start, c.count, requestId);
                break;
        }
        run();
        EXPECT_THAT(fake->queries(), ElementsAreArray(c.queries));
        EXPECT_EQ(fake->pagesServed(), c.pages);
        ASSERT_EQ(observer->calls().size(), 1u);
        EXPECT_EQ(observer->lastQuery, c.reported);
        EXPECT_EQ(observer->calls()[0].rfind("done(", 0), 0u);
        EXPECT_THAT(observer->calls()[0], ::testing::EndsWith("," + std::to_string(requestId) + ")"));
        EXPECT_TRUE(logged("[" + std::to_string(requestId) + "] " + c.lastLine));
    }
}

TEST_F(ZMDataListTest, AFailedLaterPageEndsTheQueryWithItsErrorAlone) {
    struct Case {
        const char* name;
        PageScript script;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"an error record",
         {2, false, ZErrorInfo(500, 54000, "Service unavailable")},
         "queryError(500,54000,Service unavailable,7)"},
        // A dropped promise breaks its future: the owner still hears the end.
        {"a broken promise",
         {2, true, {}},
         "queryError(0,1," + std::string(std::future_error(std::future_errc::broken_promise).what()) + ",7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind(listItems(0, 3000));
        fake->scriptPages(c.script);
        capture.clear();
        wrapper->queryAfter(0, 2500, 7);
        run();
        EXPECT_EQ(fake->pagesServed(), 2u);
        EXPECT_THAT(observer->calls(), ElementsAre(c.told));
        EXPECT_TRUE(logged("[7] query: error for ES1, "));
    }
}

TEST_F(ZMDataListTest, BeforeTheOpenQueriesAndAdditionsAreAnsweredAtOnceWithTheEmptyRecord) {
    wrapper->queryLast(3, 1);
    wrapper->queryAfter(0, 3, 2);
    wrapper->queryBefore(9, 3, 3);
    wrapper->addItem(std::make_shared<ZMJson>(R"({"body":"hi"})"), 4);
    EXPECT_EQ(wrapper->getItem(1), nullptr);
    run();
    EXPECT_THAT(observer->calls(),
                ElementsAre("queryError(0,0,,1)", "queryError(0,0,,2)", "queryError(0,0,,3)", "addResult(0,0,,4)"));
    EXPECT_FALSE(logged("query"));
}

TEST_F(ZMDataListTest, AnAdditionIsToldOnlyWhenItFails) {
    struct Case {
        const char* name;
        std::function<future<ItemResult>()> answer;
        std::vector<std::string> told;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"added",
         [this] {
             return completedOn(executor, ItemResult::fromValue(listItem(5, {{"body", "hi"}})));
         },
         {},
         nullptr},
        {"refused",
         [this] { return completedOn(executor, failed<ItemResult>(403, 54007, "Forbidden")); },
         {"addResult(403,54007,Forbidden,4)"},
         "[4] add list item: error for ES1, 54007 Forbidden"},
        {"a broken promise",
         [this] {
             promise<ItemResult> dropped(executor);
             return dropped.getFuture();
         },
         {"addResult(0,1," + std::string(std::future_error(std::future_errc::broken_promise).what()) + ",4)"},
         "[4] add list item: error for ES1, 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind(none<tessel::ListItem>());
        fake->scriptAdd(c.answer());
        wrapper->addItem(std::make_shared<ZMJson>(R"({"body":"hi"})"), 4);
        run();
        EXPECT_THAT(fake->added, ElementsAre(json{{"body", "hi"}}));
        EXPECT_THAT(observer->calls(), ElementsAreArray(c.told));
        if (c.line) {
            EXPECT_TRUE(logged(c.line));
        }
    }
}

TEST_F(ZMDataListTest, ARemoteItemUpdateGivesItsChangedPathsBeforeTheItem) {
    struct Case {
        const char* name;
        json previous;
        json data;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"a changed text",
         {{"text", "a"}, {"author", "x"}},
         {{"text", "b"}, {"author", "x"}},
         {"key(42,/text)", R"(updated(42,{"author":"x","text":"b"}))"}},
        {"a removed field", {{"text", "a"}, {"author", "x"}}, {{"text", "a"}}, {R"(updated(42,{"text":"a"}))"}},
        {"an uncached item", json(), {{"text", "a"}}, {R"(updated(42,{"text":"a"}))"}},
        {"null data", {{"text", "a"}}, json(), {"updated(42,)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind(none<tessel::ListItem>());
        wrapper->onItemUpdated(false, listItem(42, c.data), c.previous);
        run();
        EXPECT_THAT(observer->calls(), ElementsAreArray(c.told));
    }
}

TEST_F(ZMDataListTest, OwnChangesAreNotToldAndRemoteOnesAreToldByIndex) {
    bind(none<tessel::ListItem>());
    for (bool own : {true, false}) {
        wrapper->onItemAdded(own, listItem(3, {{"n", 3}}));
        wrapper->onItemRemoved(own, 2, json{{"n", 2}});
        wrapper->onItemUpdated(own, listItem(1, {{"n", 5}}), json{{"n", 1}});
        wrapper->onContextUpdated(own, std::make_shared<const tessel::Context>(json{{"c", own}}), json());
    }
    wrapper->onRemoved(false);
    run();
    EXPECT_THAT(observer->calls(),
                ElementsAre("added(3)", "removed(2)", "key(1,/n)", R"(updated(1,{"n":5}))", "context"));
    EXPECT_EQ(wrapper->getContext()->dump(), R"({"c":false})");
}

TEST_F(ZMDataListTest, TheContextIsTheSameObjectShowingTheLatestRemoteContext) {
    const auto context = wrapper->getContext();
    EXPECT_EQ(context->dump(), "{}");
    wrapper->onContextUpdated(false, std::make_shared<const tessel::Context>(json{{"unread", 2}}), json());
    EXPECT_EQ(context->dump(), R"({"unread":2})");
    wrapper->onContextUpdated(false, nullptr, json());
    EXPECT_EQ(context->dump(), "{}");
    wrapper->onContextUpdated(false, std::make_shared<const tessel::Context>(json()), json());
    EXPECT_EQ(wrapper->getContext(), context);
    EXPECT_EQ(context->dump(), "{}");
    run();
    EXPECT_THAT(observer->calls(), ElementsAre("context", "context", "context"));
}

TEST_F(ZMDataListTest, AnItemReadGivesItsDataOrNothing) {
    bind(listItems(0, 3));
    fake->scriptItemRead(completedOn(executor, failed<ItemResult>(404, 54201, "Item not found")));
    fake->scriptItemRead(completedOn(executor, ItemResult::fromValue(listItem(9, json()))));
    EXPECT_EQ(wrapper->getItem(9), nullptr);
    EXPECT_EQ(wrapper->getItem(9)->dump(), "null");
    EXPECT_EQ(wrapper->getItem(1)->dump(), R"({"n":1})");
    promise<ItemResult> dropped(executor);
    fake->scriptItemRead(dropped.getFuture());
    { auto gone = std::move(dropped); }
    EXPECT_THROW(wrapper->getItem(2), std::future_error);
}

TEST_F(ZMDataListTest, AnAsynchronousReadAnswersOnTheExecutorWithTheDataOrNothing) {
    std::vector<std::string> answers;
    auto keep = [&](const std::shared_ptr<ZMJson>& item) { answers.push_back(item ? item->dump() : "none"); };
    wrapper->getItemAsync(1).then(keep);
    EXPECT_THAT(answers, IsEmpty());
    run();
    EXPECT_THAT(answers, ElementsAre("none"));
    bind(listItems(0, 3));
    fake->scriptItemRead([this] {
        promise<ItemResult> dropped(executor);
        return dropped.getFuture();
    }());
    wrapper->getItemAsync(2).then(keep);
    wrapper->getItemAsync(1).then(keep);
    wrapper->getItemAsync(7).then(keep);
    EXPECT_THAT(answers, ElementsAre("none"));
    run();
    EXPECT_THAT(answers, ElementsAre("none", "none", R"({"n":1})", "none"));
    EXPECT_TRUE(logged("get list item 2: "));
}

TEST_F(ZMDataListTest, AQueryOfAReleasedWrapperEndsSilently) {
    bind(listItems(0, 3000));
    wrapper->queryAfter(0, 2500, 1);
    wrapper.reset();
    run();
    EXPECT_EQ(fake->pagesServed(), 1u);
    EXPECT_THAT(observer->calls(), IsEmpty());
}

}  // namespace
}  // namespace qrx::testing
