/*
 * Checks how a paginator builds its pages from a provider that is asked for one item at a time. To
 * fill a page it asks for each item after the one before, and then once more to learn whether a
 * further page exists. Most tests run on a manual executor, where work moves only when settle()
 * runs it, and they count the provider's recorded calls. The last test uses real threads instead.
 * Failures may reach a page's future in two ways, as an unsuccessful result or as an exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ThreadedExecutor.h"
#include "sync/entities/ZSPaginator.h"
#include "tests/sync/entities/FakeItemProvider.h"

namespace qrx {
namespace {

using testing::FakeItemProvider;
using testing::ManualExecutor;
using testing::settle;
using testing::settleError;

using Item = testing::ItemOf<int64_t>;
using Paginator = ZSPaginator<Item>;
using PageResult = Paginator::PageResult;
using Provider = FakeItemProvider<int64_t>;
constexpr ZSQueryOrder kAscending = ZSQueryOrder::Ascending;
constexpr ZSQueryOrder kDescending = ZSQueryOrder::Descending;

// Both ends are included, so range(1, 3) gives 1, 2 and 3. A last key below the first gives an
// empty list.
std::vector<int64_t> range(int64_t first, int64_t last) {
    std::vector<int64_t> keys;
    for (int64_t key = first; key <= last; ++key) keys.push_back(key);
    return keys;
}

// Keeps the page's own order, which matters for pages read backwards: they hold 4, 3, 2 and not 2,
// 3, 4.
std::vector<int64_t> indexesOf(const IZSPaginator<Item>& page) {
    std::vector<int64_t> indexes;
    for (const Item& item : page.getItems()) indexes.push_back(item->index);
    return indexes;
}

// Holds the executor and provider shared by the tests. A test calls use() first, because provider
// is null until then and first() hands it to the paginator.
class ZSPaginatorTest : public ::testing::Test {
protected:
    // Runs the executor until the page is there and unpacks it. A missing result gives null after
    // a recorded failure; the function returns a value, so it cannot use ASSERT itself, and
    // callers check the pointer before they use it.
    std::shared_ptr<IZSPaginator<Item>> page(const future<PageResult>& requested) {
        const auto result = settle(*executor, requested);
        EXPECT_TRUE(result);
        if (!result) return nullptr;
        EXPECT_TRUE(result->success) << toString(result->error);
        return result->value;
    }
    std::shared_ptr<IZSPaginator<Item>> first(ZSQueryOrder order, const ZSItemId& from = ZSItemId()) {
        return page(Paginator::create(executor, order, order, from, kPageSize, provider, true));
    }
    // Each call makes a new provider with no recorded calls and no planned failures, so a loop can
    // count from zero in every round.
    void use(std::vector<int64_t> keys) { provider = std::make_shared<Provider>(executor, std::move(keys)); }

    // The pages written out in the tests assume this size. With another one, their expected items
    // would have to change too.
    static constexpr unsigned kPageSize = 3;
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<Provider> provider;
};

// Three items and four items give the same first page of three. Only the extra request tells them
// apart: it finds nothing in the first case and item 4 in the second. An empty list gives an empty
// page and not a failure.
TEST_F(ZSPaginatorTest, PagesKnowWhetherFurtherPagesExist) {
    struct Case {
        const char* name;
        std::vector<int64_t> keys;
        ZSQueryOrder order;
        std::vector<int64_t> firstPage;
        bool hasNext;
        std::vector<int64_t> nextPage;  // when there is one
    };
    for (const Case& c :
         std::vector<Case>{{"page size", range(1, 3), kAscending, {1, 2, 3}, false, {}},
                           {"page size plus one", range(1, 4), kAscending, {1, 2, 3}, true, {4}},
                           {"page size plus one, descending", range(1, 4), kDescending, {4, 3, 2}, true, {1}},
                           {"twice the page size", range(1, 6), kAscending, {1, 2, 3}, true, {4, 5, 6}},
                           {"empty", {}, kAscending, {}, false, {}}}) {
        SCOPED_TRACE(c.name);
        use(c.keys);
        const auto firstPage = first(c.order);
        ASSERT_TRUE(firstPage);
        EXPECT_EQ(indexesOf(*firstPage), c.firstPage);
        EXPECT_EQ(firstPage->hasNextPage(), c.hasNext);
        EXPECT_FALSE(firstPage->hasPreviousPage()) << "read from the start";
        EXPECT_EQ(firstPage->getPageSize(), kPageSize);
        if (!c.hasNext) continue;
        const auto nextPage = page(firstPage->requestNextPage());
        ASSERT_TRUE(nextPage);
        EXPECT_EQ(indexesOf(*nextPage), c.nextPage);
        EXPECT_FALSE(nextPage->hasNextPage());
        EXPECT_TRUE(nextPage->hasPreviousPage());
    }
}

TEST_F(ZSPaginatorTest, AFullPageAsksForOneItemAtATimeAndOneMore) {
    use(range(1, 10));
    const auto firstPage = first(kAscending);
    ASSERT_TRUE(firstPage);
    // Three requests fill the page and the fourth looks for an item beyond it.
    ASSERT_EQ(provider->calls.size(), kPageSize + 1);
    EXPECT_EQ(provider->calls[0].from, ZSItemId());
    EXPECT_TRUE(provider->calls[0].inclusive);
    // The keys start at 1, so the item found by request i - 1 has the key i. Request 1 goes on
    // from item 1, request 2 from item 2, and the last from item 3. These are exclusive, or each
    // would find its own starting item again.
    for (std::size_t i = 1; i < provider->calls.size(); ++i) {
        EXPECT_EQ(provider->calls[i].from, ZSItemId::forIndex(static_cast<int64_t>(i)));
        EXPECT_FALSE(provider->calls[i].inclusive);
    }
    for (const auto& call : provider->calls) {
        EXPECT_EQ(call.order, kAscending);
        EXPECT_EQ(call.pageSize, kPageSize);
    }
    // Nothing is kept: the next page reads its items anew, from the page's last item.
    const auto nextPage = page(firstPage->requestNextPage());
    ASSERT_TRUE(nextPage);
    EXPECT_EQ(indexesOf(*nextPage), (std::vector<int64_t>{4, 5, 6}));
    // Index 4 is the first request of the next page. It starts after item 3 and so finds item 4
    // again, which the extra request had already seen but did not keep.
    EXPECT_EQ(provider->calls[kPageSize + 1].from, ZSItemId::forIndex(3));
    EXPECT_FALSE(provider->calls[kPageSize + 1].inclusive);
}

// Paging back from 5 reads 4, 3, 2 in descending order and leaves them so. The item nearest the
// page it came from is thus the first and the farthest is the last, and the two directions have to
// go on from opposite ends.
TEST_F(ZSPaginatorTest, APreviousPageIsReadBackwardsAndKeptInThatOrder) {
    use(range(1, 8));
    const auto fromFive = first(kAscending, ZSItemId::forIndex(5));
    ASSERT_TRUE(fromFive);
    EXPECT_EQ(indexesOf(*fromFive), (std::vector<int64_t>{5, 6, 7}));
    EXPECT_TRUE(fromFive->hasPreviousPage()) << "read from a cursor";
    EXPECT_TRUE(fromFive->hasNextPage());

    const auto previous = page(fromFive->requestPreviousPage());
    ASSERT_TRUE(previous);
    EXPECT_EQ(indexesOf(*previous), (std::vector<int64_t>{4, 3, 2}));
    EXPECT_EQ(provider->calls.back().order, kDescending);
    EXPECT_TRUE(previous->hasNextPage());
    EXPECT_TRUE(previous->hasPreviousPage());

    // Forward again from the item nearest the page it came from.
    const auto back = page(previous->requestNextPage());
    ASSERT_TRUE(back);
    EXPECT_EQ(indexesOf(*back), (std::vector<int64_t>{5, 6, 7}));
    // Going further back continues from 2, the last item of the page, and finds only 1. The extra
    // request then finds nothing, so there is no previous page after that.
    const auto earliest = page(previous->requestPreviousPage());
    ASSERT_TRUE(earliest);
    EXPECT_EQ(indexesOf(*earliest), (std::vector<int64_t>{1}));
    EXPECT_FALSE(earliest->hasPreviousPage());
    EXPECT_TRUE(earliest->hasNextPage());
}

// A page read from a given item claims a previous page without looking for one. If that item is
// the first, the previous page succeeds but is empty, and then has no pages on either side, as it
// holds no item to go on from.
TEST_F(ZSPaginatorTest, APageFromTheFirstItemHasAnEmptyPreviousPage) {
    use(range(1, 2));
    const auto fromOne = first(kAscending, ZSItemId::forIndex(1));
    ASSERT_TRUE(fromOne);
    EXPECT_TRUE(fromOne->hasPreviousPage());
    const auto previous = page(fromOne->requestPreviousPage());
    ASSERT_TRUE(previous);
    EXPECT_EQ(indexesOf(*previous), std::vector<int64_t>{});
    EXPECT_FALSE(previous->hasNextPage());
    EXPECT_FALSE(previous->hasPreviousPage());
}

TEST_F(ZSPaginatorTest, BeyondTheKnownEndsFailsAtOnceWithoutAsking) {
    use(range(1, 2));
    const auto only = first(kAscending);
    ASSERT_TRUE(only);
    // Taken before the two requests are made, so that a call to the provider from either of them
    // would show in the count at the end.
    const std::size_t asked = provider->calls.size();
    struct Case {
        future<PageResult> request;
        const char* message;
    };
    for (const Case& c :
         std::vector<Case>{{only->requestNextPage(), "Pagination is already at the very last page"},
                           {only->requestPreviousPage(), "Pagination is already at the very first page"}}) {
        const auto result = settle(*executor, c.request);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->success);
        EXPECT_EQ(toString(result->error), toString(ZErrorInfo(0, 1402, c.message)));
    }
    EXPECT_EQ(provider->calls.size(), asked);
}

TEST_F(ZSPaginatorTest, AFailedRequestFailsThePageWithItsRecord) {
    const ZErrorInfo failure(503, 20003, "Service unavailable",
                             std::make_shared<const ZErrorInfo>(0, 1, "Transport failed"));
    // Goes through all four requests of a page, the extra one included. If that last one fails,
    // the page fails too, even though its three items have been read. Nothing is asked after the
    // failing request, which gives call + 1 calls.
    for (std::size_t call = 0; call <= kPageSize; ++call) {
        SCOPED_TRACE(call);
        use(range(1, 10));
        provider->failures[call] = failure;
        const auto result = settle(
            *executor, Paginator::create(executor, kAscending, kAscending, ZSItemId(), kPageSize, provider, true));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->success);
        EXPECT_EQ(result->value, nullptr) << "no items are handed out";
        EXPECT_EQ(toString(result->error), toString(failure));
        EXPECT_EQ(provider->calls.size(), call + 1);
    }
}

// A page size of 0 is not refused or replaced. No item is read, and the single call is the extra
// one that follows each page. Although items exist, the page reports no next one, while it has a
// previous one because it was read from a given item.
TEST_F(ZSPaginatorTest, ThePageSizeIsTakenAsItComes) {
    use(range(1, 3));
    const auto empty =
        page(Paginator::create(executor, kAscending, kAscending, ZSItemId::forIndex(2), 0, provider, true));
    ASSERT_TRUE(empty);
    EXPECT_EQ(indexesOf(*empty), std::vector<int64_t>{});
    EXPECT_FALSE(empty->hasNextPage()) << "no item on the page to go on from";
    EXPECT_TRUE(empty->hasPreviousPage());
    EXPECT_EQ(provider->calls.size(), 1u);
}

// An exception from the provider comes out of the page's future as the same kind of exception with
// the same text. It is not turned into an unsuccessful result, so settleError() is used here. Each
// of the four requests is tried in turn.
TEST_F(ZSPaginatorTest, AnExceptionFromTheProviderFailsThePage) {
    for (std::size_t call = 0; call <= kPageSize; ++call) {
        SCOPED_TRACE(call);
        use(range(1, 10));
        provider->exceptions[call] = std::make_exception_ptr(std::runtime_error("provider gone"));
        const std::exception_ptr error = settleError(
            *executor, Paginator::create(executor, kAscending, kAscending, ZSItemId(), kPageSize, provider, true));
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::runtime_error& raised) {
            EXPECT_STREQ(raised.what(), "provider gone");
        }
    }
}

// The executor is stopped before it has been run, so the page's work is still waiting in it. The
// future must end with the shutdown error at that moment; otherwise whoever waits for the page
// would wait forever.
TEST_F(ZSPaginatorTest, AStoppedExecutorFailsThePageInsteadOfLeavingItOpen) {
    use(range(1, 10));
    testing::ResultWaiter<PageResult> waiter(
        Paginator::create(executor, kAscending, kAscending, ZSItemId(), kPageSize, provider, true));
    executor->stop();
    ASSERT_TRUE(waiter.arrived());
    try {
        std::rethrow_exception(waiter.error());
    } catch (const std::runtime_error& raised) {
        EXPECT_STREQ(raised.what(), kExecutorShutDownMessage);
    }
}

// Each step runs on whichever worker takes it, strictly after the one before.
TEST(ZSPaginatorOnAPool, FillsPagesOneStepAfterTheOther) {
    auto pool = std::make_shared<executors::ThreadedExecutor>(4, "pages");
    auto provider = std::make_shared<Provider>(pool, range(1, 120));
    std::vector<int64_t> seen;
    // Pages of 50 split the 120 items into 50, 50 and 20, so the run covers two full pages and a
    // short last one.
    future<PageResult> next = Paginator::create(pool, kDescending, kDescending, ZSItemId(), 50, provider, true);
    for (;;) {
        // The pool's own threads do the work here, so wait() takes the place of the settle() calls
        // used with the manual executor.
        testing::ResultWaiter<PageResult> waiter(next);
        const auto result = waiter.wait();
        ASSERT_TRUE(result && result->success);
        const auto page = indexesOf(*result->value);
        seen.insert(seen.end(), page.begin(), page.end());
        if (!result->value->hasNextPage()) break;
        next = result->value->requestNextPage();
    }
    // The pages are read in descending order, so the joined items must be exactly 120 down to 1. A
    // step that ran too early or twice would show as a gap, a repeat or a wrong order.
    std::vector<int64_t> expected = range(1, 120);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    pool->stop();
}

}  // namespace
}  // namespace qrx
