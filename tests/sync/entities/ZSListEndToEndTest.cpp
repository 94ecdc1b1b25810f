/*
 * Opens lists through the sync client and checks what each call leaves behind: the result in its
 * future, the requests the simulated service received, the events told to the observer and the
 * data the service holds. A test makes its calls, lets them run with settle() and then compares
 * texts such as 1={"n":2}. A reply queued with service->enqueue() answers the next request in
 * place of the simulated service, which is how refusals are staged. Lists opened with kWithItems
 * hold their items in the cache, while those opened without it must ask for them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/entities/ZSList.h"
#include "tests/support/ResultWaiter.h"
#include "tests/sync/entities/CollectionClientTest.h"

// Lists through the sync client against the simulated Tessel service.
namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;
using ItemResult = IZSList::ItemResult;
using VoidResult = IZSList::VoidResult;
using IteratorResult = IZSList::IteratorResult;
using PaginatorResult = IZSList::PaginatorResult;
using Iterator = IZSIterator<IZSList::ListItemPtr>;
using Paginator = IZSPaginator<IZSList::ListItemPtr>;

// Adds the two ways of reading a whole list: walk() goes item by item through an iterator, pages()
// goes page by page through a paginator. Both call settle() before each look at a future, so the
// client has done its work by the time the result is read.
class ZSListEndToEndTest : public CollectionClientTest {
protected:
    // The indexes an iterator walks to the end, and how its walk ended.
    std::vector<int64_t> walk(future<IteratorResult> first, std::string& end) {
        std::vector<int64_t> indexes;
        auto step = std::make_shared<ResultWaiter<IteratorResult>>(first);
        for (;;) {
            settle();
            // A step still open after settle() ends the walk as "pending" instead of being waited
            // for. The indexes read so far are returned, so the caller sees where it stuck.
            if (!step->arrived()) {
                end = "pending";
                return indexes;
            }
            const IteratorResult result = *step->wait();
            // A complete walk ends here too, because going past the last item is a failed result
            // with the text "0,1402,Reached last item of the list". A caller has to check end as
            // well as the indexes: a refused request leaves through the same branch with a shorter
            // list.
            if (!result.success) {
                end = errorText(result.error);
                return indexes;
            }
            // The first result already stands on an item, so its index is taken before next() is
            // asked for the following one.
            indexes.push_back(result.value->current()->index);
            step = std::make_shared<ResultWaiter<IteratorResult>>(result.value->next());
        }
    }

    // The indexes of every page, in order, until there is no next page.
    std::vector<std::vector<int64_t>> pages(future<PaginatorResult> first) {
        std::vector<std::vector<int64_t>> read;
        auto page = std::make_shared<ResultWaiter<PaginatorResult>>(first);
        for (;;) {
            settle();
            // A page that is late or failed counts as a test failure here, and the loop stops with
            // the pages read so far. The order of the two checks matters, as wait() is only asked
            // for a result that has arrived.
            if (!page->arrived() || !page->wait()->success) {
                ADD_FAILURE() << "page " << read.size() << " did not arrive";
                return read;
            }
            std::shared_ptr<Paginator> current = page->wait()->value;
            std::vector<int64_t> indexes;
            for (const auto& item : current->getItems()) indexes.push_back(item->index);
            read.push_back(indexes);
            // This check has to come before the request: asking past the last page gives a failed
            // result, which the check above would report as a missing page.
            if (!current->hasNextPage()) return read;
            page = std::make_shared<ResultWaiter<PaginatorResult>>(current->requestNextPage());
        }
    }

    std::size_t pageRequests() const {
        std::size_t count = 0;
        // Page reads are recognised by their query, as in "?Order=desc&PageSize=3". A read of one
        // item asks "?Index=1" and is not counted. The comparison is a bool, so it adds 1 or 0.
        for (const std::string& request : requests()) count += request.find("Order=") != std::string::npos;
        return count;
    }
};

// Even a list that was opened with its items asks the service about an index it does not hold:
// index 7 of a list of three costs one GET before the 404. The observers hear nothing of that
// failure, whereas a map tells its observers about a missing key.
TEST_F(ZSListEndToEndTest, ReadsAnItemFromTheCacheWhenItHoldsIt) {
    struct Case {
        const char* name;
        IZSOpenOptions::Strategy strategy;
        int64_t index;
        std::string answer;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"cached", kWithItems, 1, R"(1={"n":1})", {}},
        {"not cached", 0, 1, R"(1={"n":1})", {"GET @?Index=1"}},
        {"not there", kWithItems, 7, "failed(404,54151,List item with given index was not found)", {"GET @?Index=7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.reset();
        openList(numbered(3), c.strategy);
        ResultWaiter<ItemResult> read(list->getItem(c.index));
        settle();
        EXPECT_EQ(itemText(read), c.answer);
        std::vector<std::string> expected;
        // The items URL is known only once the list is open, so the cases carry @ in its place:
        // "GET @?Index=1" becomes "GET ", the URL and "?Index=1". The loop takes each text by
        // value because replace() changes it in place.
        for (std::string request : c.sent) expected.push_back(request.replace(request.find('@'), 1, itemsUrl));
        EXPECT_EQ(requests(), expected);
        EXPECT_THAT(told(*listObserver), IsEmpty());
    }
}

// With nothing cached the mutator has no data to work on, so a GET fetches {"n":1} first and the
// mutator makes {"n":2} of it. The write carries If-Match "0", which makes it conditional on the
// item being unchanged since the read. The observer event holds the new data and then the old.
TEST_F(ZSListEndToEndTest, AnUncachedMutationReadsTheItemFirst) {
    openList(numbered(3));
    auto mutator = incrementing();
    ResultWaiter<ItemResult> mutated(list->mutateItem(1, mutator, nullptr));
    settle();
    EXPECT_EQ(itemText(mutated), R"(1={"n":2})");
    EXPECT_THAT(mutator->seen(), ElementsAre(json({{"n", 1}})));
    EXPECT_THAT(requests(), ElementsAre("GET " + itemsUrl + "?Index=1",
                                        "POST " + listItemUrl(1) + R"( {"data":{"n":2}} If-Match:"0")"));
    EXPECT_EQ(tessel().object(listSid)->items.at(int64_t{1}).data, json({{"n", 2}}));
    EXPECT_THAT(told(*listObserver), ElementsAre(R"(updated(true,1,{"n":2},{"n":1}))"));
}

// The mutator calls back into the list while its own mutation is under way, so the list must not
// hold anything during the callback that these calls would wait for. The item read inside has to
// come from the cache: nothing settles between getItem(2) and the look at its result. Item 1 goes
// from 1 to 1 + 10 = 11.
TEST_F(ZSListEndToEndTest, TheMutatorMayCallTheList) {
    openList(numbered(3), kWithItems);
    std::vector<std::string> seen;
    auto mutator = std::make_shared<TestMutator>([&](const json& data) {
        seen.push_back(list->getSid() + "," + list->getUniqueName() + "," + list->getPurpose());
        seen.push_back(std::to_string(list->getDateUpdated().value_or(0) > 0));
        ResultWaiter<ItemResult> other(list->getItem(2));
        seen.push_back(itemText(other));
        return json{{"n", data.at("n").get<int>() + 10}};
    });
    ResultWaiter<ItemResult> mutated(list->mutateItem(1, mutator, nullptr));
    settle();
    EXPECT_EQ(itemText(mutated), R"(1={"n":11})");
    EXPECT_THAT(seen, ElementsAre(listSid + ",,", "1", R"(2={"n":2})"));
}

// The read ahead finds no item 7, so the mutation ends there: the mutator is never called and no
// write follows. A map differs, as it hands its mutator null and may insert what comes back.
TEST_F(ZSListEndToEndTest, AMutationOfAMissingItemFailsAndNobodyIsTold) {
    openList(numbered(3));
    auto mutator = incrementing();
    ResultWaiter<ItemResult> mutated(list->mutateItem(7, mutator, nullptr));
    settle();
    EXPECT_EQ(itemText(mutated), "failed(404,54151,Item with given index does not exist)");
    EXPECT_THAT(mutator->seen(), IsEmpty());
    EXPECT_THAT(requests(), ElementsAre("GET " + itemsUrl + "?Index=7"));
    EXPECT_THAT(told(*listObserver), IsEmpty());
}

// Of the indexes 0 to 9 only 7, 8 and 9 remain, which exactly fill one page of three. The page is
// full and its lowest index is not 0, so neither its size nor its indexes show that the list ends
// there. The missing next token has to be enough, and the walk must stop without a second request.
TEST_F(ZSListEndToEndTest, ADescendingPageWithoutANextTokenEndsTheWalkAtItsLastItem) {
    list.reset();
    listSid = tessel().seed({TesselKind::List, "", std::nullopt, json::object(), numbered(10), {}});
    for (int64_t index = 0; index < 7; ++index) tessel().secondWriter().removeItem(listSid, index);
    // Opened after the removals: the list learns of them from nothing but the page.
    openSeededList();
    // The first step is taken by hand so that the single request can be checked before the walk
    // goes on. walk() then starts from next(), which is why 9 is absent from the rest.
    ResultWaiter<IteratorResult> first(list->iterate(TestQueryOptions<int64_t>(ZSQueryOrder::Descending, 3)));
    settle();
    ASSERT_TRUE(first.arrived());
    ASSERT_TRUE(first.wait()->success);
    EXPECT_EQ(first.wait()->value->current()->index, 9);
    EXPECT_THAT(requests(), ElementsAre("GET " + itemsUrl + "?Order=desc&PageSize=3"));

    std::string end;
    const std::vector<int64_t> rest = walk(first.wait()->value->next(), end);
    EXPECT_THAT(rest, ElementsAre(8, 7));
    EXPECT_EQ(end, "0,1402,Reached last item of the list");
    EXPECT_EQ(requests().size(), 1u);
}

// Checks that the number of page requests is the item count divided by the page size, rounded up.
// Ten items in threes take 4 requests (3, 3, 3 and 1), while nine take 3, so a last page that is
// exactly full must not cause another request for an empty one.
TEST_F(ZSListEndToEndTest, AWalkCostsOneRequestPerPage) {
    struct Case {
        int items;
        unsigned pageSize;
        std::size_t requests;
    };
    const std::vector<Case> cases = {{10, 3, 4}, {9, 3, 3}, {1, 5, 1}, {6, 6, 1}, {7, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items in pages of " + std::to_string(c.pageSize));
        std::vector<int64_t> all;
        for (int i = 0; i < c.items; ++i) all.push_back(i);

        list.reset();
        openList(numbered(c.items));
        std::string end;
        EXPECT_EQ(walk(list->iterate(TestQueryOptions<int64_t>(ZSQueryOrder::Ascending, c.pageSize)), end), all);
        EXPECT_EQ(end, "0,1402,Reached last item of the list");
        EXPECT_EQ(pageRequests(), c.requests);
        // The pages walked are linked to one another: walked again, nothing is asked.
        EXPECT_EQ(walk(list->iterate(TestQueryOptions<int64_t>(ZSQueryOrder::Ascending, c.pageSize)), end), all);
        EXPECT_EQ(pageRequests(), c.requests);

        // The paginator gets a new list, because on the one already walked the linked pages could
        // answer without a request and the count would prove nothing.
        list.reset();
        openList(numbered(c.items));
        std::vector<int64_t> paged;
        for (const auto& page :
             pages(list->queryItems(TestQueryOptions<int64_t>(ZSQueryOrder::Ascending, c.pageSize)))) {
            // The size is checked page by page as well, since the joined indexes would look the
            // same however they were divided.
            EXPECT_LE(page.size(), c.pageSize);
            paged.insert(paged.end(), page.begin(), page.end());
        }
        EXPECT_EQ(paged, all);
        EXPECT_EQ(pageRequests(), c.requests);
    }
}

// The queued 403 answers the first request, the one for the item, and the list's own request then
// reaches the simulated service and succeeds. A failure must not stop the operation behind it.
// Only the caller's future learns of this one, unlike a refused insert on a list or a failed item
// ttl on a map, which the observers are told about.
TEST_F(ZSListEndToEndTest, AFailedItemTtlReachesOnlyItsFuture) {
    openList(numbered(2));
    service->enqueue(Reply::respond(403, serviceError(54005, "Forbidden").dump()));
    ResultWaiter<VoidResult> failed(list->setItemTtl(1, 60));
    ResultWaiter<VoidResult> listTtl(list->setTtl(60));
    settle();
    EXPECT_EQ(outcome(failed), "failed(403,54005,Forbidden)");
    EXPECT_EQ(outcome(listTtl), "ok");
    EXPECT_THAT(requests(),
                ElementsAre("POST " + listItemUrl(1) + R"( {"ttl":60})",
                            "POST " + tessel().describe(listSid).at("url").get<std::string>() + R"( {"ttl":60})"));
    EXPECT_THAT(told(*listObserver), IsEmpty());
}

// The first insert is refused by the queued 409 and stores nothing, so the second gets index 2,
// the next after the seeded 0 and 1. The refusal goes both to its future and to the observers.
TEST_F(ZSListEndToEndTest, AConflictingInsertFailsAndTheNextActionRuns) {
    openList(numbered(2));
    service->enqueue(Reply::respond(409, serviceError(54301, "Index taken").dump()));
    ResultWaiter<ItemResult> refused(list->addItem({{"n", 10}}, nullptr));
    ResultWaiter<ItemResult> added(list->addItem({{"n", 11}}, nullptr));
    settle();
    EXPECT_EQ(itemText(refused), "failed(409,54301,Index taken)");
    EXPECT_EQ(itemText(added), R"(2={"n":11})");
    EXPECT_THAT(requests(), ElementsAre("POST " + itemsUrl + R"( {"data":{"n":10}})",
                                        "POST " + itemsUrl + R"( {"data":{"n":11}})"));
    // The own add is told once; its echo has the id already applied.
    EXPECT_THAT(told(*listObserver), ElementsAre("error(409,54301,Index taken)", R"(added(true,2,{"n":11}))"));
}

// The first POST is refused because the item has changed at the service. The client then reads the
// item and calls the mutator again with what it read, so 10 becomes 11 and no change of the second
// writer is lost. If the mutator returns null on that second call, nothing more is written and the
// mutation still succeeds, with the item as read.
TEST_F(ZSListEndToEndTest, AMutationThatLostToTheSecondWriterRunsAgainOnTheWinnersData) {
    struct Case {
        const char* name;
        bool declineSecond;
        std::string answer;
        std::vector<std::string> methods;
    };
    const std::vector<Case> cases = {
        {"mutated again", false, R"(1={"n":11})", {"POST", "GET", "POST"}},
        {"declined after the read", true, R"(1={"n":10})", {"POST", "GET"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.reset();
        openList(numbered(3), kWithItems);
        int calls = 0;
        auto mutator = std::make_shared<TestMutator>([&](const json& data) {
            // A null json is how a mutator declines. The calls are counted only in the declining
            // case, as && skips the increment otherwise.
            if (c.declineSecond && ++calls == 2) return json();
            return json{{"n", data.at("n").get<int>() + 1}};
        });
        ResultWaiter<ItemResult> mutated(list->mutateItem(1, mutator, nullptr));
        // The mutation was made from the cached item; the second writer wins.
        tessel().secondWriter().setItem(listSid, int64_t{1}, {{"n", 10}});
        settle();
        EXPECT_EQ(itemText(mutated), c.answer);
        EXPECT_THAT(mutator->seen(), ElementsAre(json({{"n", 1}}), json({{"n", 10}})));
        std::vector<std::string> methods;
        for (const std::string& request : requests()) methods.push_back(request.substr(0, request.find(' ')));
        EXPECT_EQ(methods, c.methods);
        // Dropping the two characters "1=" from the expected answer leaves the item's JSON, so the
        // same text also checks what the service holds.
        EXPECT_EQ(tessel().object(listSid)->items.at(int64_t{1}).data, json::parse(c.answer.substr(2)));
    }
}

// The removal is sent first and the other writes queue behind it, where those to the same target
// are merged: seven calls become four requests. Merging keeps what the later call leaves out. The
// second setItem brings no metadata, so its {"n":6} goes out with the ttl of 60 from the first.
// Every caller still gets a result.
TEST_F(ZSListEndToEndTest, WritesBehindARunningOneAreSentOnceWithTheLastData) {
    openList(numbered(3), kWithItems);
    const std::string url = tessel().describe(listSid).at("url").get<std::string>();
    outcomes.watch(list->removeItem(2), "remove");
    outcomes.watch(list->setItem(1, {{"n", 5}}, std::make_shared<ZSListItemMetadata>(60)), "set5");
    outcomes.watch(list->setItem(1, {{"n", 6}}, nullptr), "set6");
    outcomes.watch(list->setTtl(10), "ttl10");
    outcomes.watch(list->setTtl(20), "ttl20");
    outcomes.watch(list->setContext({{"c", 2}}), "context2");
    outcomes.watch(list->setContext({{"c", 3}}), "context3");
    settle();
    EXPECT_THAT(requests(),
                ElementsAre("DELETE " + listItemUrl(2), "POST " + listItemUrl(1) + R"( {"data":{"n":6},"ttl":60})",
                            "POST " + url + R"( {"ttl":20})",
                            "POST " + tessel().describe(listSid).at("links").at("context").get<std::string>() +
                                "?Metadata=list"
                                R"( {"data":{"c":3}})"));
    // The later caller first; the item as the last write made it.
    EXPECT_THAT(outcomes.order(), ElementsAre("remove=", R"(set6={"n":6})", R"(set5={"n":6})",
                                              "ttl20=", "ttl10=", "context3=", "context2="));
    EXPECT_TRUE(list->getDateExpires());
}

// The service clock is fixed so that the expiry can be stated exactly as the clock's value plus
// 3600. After markRequests() the item is read without settle() and without a request, which shows
// that the answer to the ttl write updated the cached item itself.
TEST_F(ZSListEndToEndTest, AnItemTtlDatesTheCachedItem) {
    tessel().setClock([] { return int64_t{1767225600}; });
    openList(numbered(2), kWithItems);
    ResultWaiter<VoidResult> ttl(list->setItemTtl(1, 3600));
    settle();
    EXPECT_EQ(outcome(ttl), "ok");
    markRequests();
    ResultWaiter<ItemResult> read(list->getItem(1));
    ASSERT_TRUE(read.arrived());
    EXPECT_EQ(read.wait()->value->dateExpires, int64_t{1767225600 + 3600});
    EXPECT_THAT(requests(), IsEmpty());
}

// The context given in the open options goes into the create, and the list must remember it.
// getContext() therefore has its result at once, with no settle() and no request after
// markRequests().
TEST_F(ZSListEndToEndTest, ACreatedListKnowsTheContextItWasGiven) {
    ZSOpenOptions options = openOptions(IZSOpenOptions::OpenOrCreate, "fresh");
    options.setContext({{"c", 7}});
    ResultWaiter<ZSOperationResult<std::shared_ptr<IZSList>>> opened(
        client->openList(listObserver, options, std::nullopt));
    settle();
    ASSERT_TRUE(opened.arrived());
    ASSERT_TRUE(opened.wait()->success);
    list = std::dynamic_pointer_cast<ZSList>(opened.wait()->value);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getUniqueName(), "fresh");
    // The open's 404 led to the create and is not told.
    EXPECT_THAT(told(*listObserver), ElementsAre("opened"));
    markRequests();
    ResultWaiter<IZSList::ContextResult> context(list->getContext());
    ASSERT_TRUE(context.arrived());
    EXPECT_EQ(context.wait()->value->data, json({{"c", 7}}));
    EXPECT_THAT(requests(), IsEmpty());
}

// The ids in the expected lines follow the order of the calls below. Opening the list takes the
// first, so getItem() logs 2 and removeList() logs 11. A call added in between shifts each later
// id. The returned futures are dropped, because only the log lines count here.
TEST_F(ZSListEndToEndTest, EachDispatchedOperationIsLogged) {
    openList(numbered(3));
    const std::string url = tessel().describe(listSid).at("url").get<std::string>();
    const std::string contextUrl = tessel().describe(listSid).at("links").at("context").get<std::string>();
    list->getItem(0);
    list->addItem({{"n", 3}}, nullptr);
    list->removeItem(2);
    list->setItemTtl(1, 60);
    list->setTtl(60);
    list->getContext();
    list->setContext({{"c", 2}});
    list->iterate(TestQueryOptions<int64_t>(ZSQueryOrder::Descending, 2));
    list->iterate(TestQueryOptions<int64_t>(ZSQueryOrder::Ascending, 2, int64_t{5}));
    list->removeList();
    settle();
    // A braced list in a range-for needs one element type. The plain literals are wrapped in
    // std::string to match the lines that are joined with a URL.
    for (const std::string& line :
         {std::string("query single item id: 2 index: 0"), std::string("add item id: 3"),
          std::string("remove item id: 4 index: 2"), std::string("update item metadata id: 5 index: 1"),
          "update metadata action id: 6 uri: " + url + " rev: 0", "context fetch id: 7 url: " + contextUrl,
          "context update id: 8 url: " + contextUrl, std::string("query page id: 9"),
          std::string("query page id: 10 from index: 5"), "remove action id: 11 uri: " + url + " rev: 0"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
}

}  // namespace
}  // namespace qrx::testing
