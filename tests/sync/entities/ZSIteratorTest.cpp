/*
 * Checks that ZSIterator steps through a collection one item at a time and reports how the walk
 * ended. Each iterator holds one item, and next() returns a future for a further iterator or a
 * failure, with code 1402 standing for the end. The walk helper follows that chain, settling every
 * step on the manual executor before asking for the next. FakeItemProvider supplies the items,
 * records the calls it receives, and can be told to fail or raise at a given call number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "sync/entities/ZSIterator.h"
#include "tests/sync/entities/FakeItemProvider.h"

namespace qrx {
namespace {

using testing::FakeItemProvider;
using testing::ManualExecutor;
using testing::settle;
using testing::settleError;

// Names the iterator by its key type, int64_t for lists and std::string for maps, so one walk
// helper serves both.
template <typename K>
using Iterator = ZSIterator<testing::ItemOf<K>>;
template <typename K>
using IteratorResult = typename Iterator<K>::Result;

// Keys collected before a failure are kept. The end stays empty if a step never produced an
// outcome, so tests assert it before reading it.
template <typename K>
struct WalkOf {
    std::vector<K> keys;
    optional<ZErrorInfo> end;
};

// Every item from the first iterator on, and the failure that ended the walk.
template <typename K>
WalkOf<K> walk(ManualExecutor& executor, future<IteratorResult<K>> first) {
    WalkOf<K> result;
    // The loop has no condition of its own and leaves through the two returns, so the provider
    // must eventually fail or stop answering.
    for (future<IteratorResult<K>> step = first;;) {
        const auto outcome = settle(executor, step);
        if (!outcome) return result;
        if (!outcome->success) {
            result.end = outcome->error;
            return result;
        }
        const auto item = outcome->value->current();
        // Resolved at compile time: the discarded branch is not instantiated, so each item type
        // needs just the member its own branch reads.
        if constexpr (std::is_same_v<K, std::string>) {
            result.keys.push_back(item->key);
        } else {
            result.keys.push_back(item->index);
        }
        // The outcome, and this pass's hold on the iterator, goes away at the end of the pass,
        // while the step it started is still to be settled.
        step = outcome->value->next();
    }
}

class ZSIteratorTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
};

TEST_F(ZSIteratorTest, WalksOneItemAtATimeInTheOrderAskedFor) {
    struct Case {
        ZSQueryOrder order;
        ZSItemId from;
        std::vector<int64_t> keys;
    };
    // The cursor is inclusive: from 2 the walk gives 2, 3 ascending and 2, 1 descending. An order
    // made from the raw value 2 is expected to walk as Descending.
    for (const Case& c : std::vector<Case>{{ZSQueryOrder::Ascending, ZSItemId(), {1, 2, 3}},
                                           {ZSQueryOrder::Descending, ZSItemId(), {3, 2, 1}},
                                           {ZSQueryOrder::Ascending, ZSItemId::forIndex(2), {2, 3}},
                                           {ZSQueryOrder::Descending, ZSItemId::forIndex(2), {2, 1}},
                                           {static_cast<ZSQueryOrder>(2), ZSItemId(), {3, 2, 1}}}) {
        SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(c.order) << " from "
                                          << (c.from.index ? std::to_string(*c.from.index) : "the start"));
        // A new provider for each case, so its recorded calls start empty.
        auto provider = std::make_shared<FakeItemProvider<int64_t>>(executor, std::vector<int64_t>{1, 2, 3});
        const auto result =
            walk<int64_t>(*executor, Iterator<int64_t>::createAsyncInternal(c.order, 7, c.from, true, provider));
        EXPECT_EQ(result.keys, c.keys);
        ASSERT_TRUE(result.end);
        EXPECT_EQ(result.end->status, 0);
        EXPECT_EQ(result.end->code, 1402);
        EXPECT_EQ(result.end->message, "Reached last item of the list");

        // The first call starts at the cursor, each next one after the item before.
        ASSERT_EQ(provider->calls.size(), c.keys.size() + 1);
        EXPECT_EQ(provider->calls[0].from, c.from);
        EXPECT_TRUE(provider->calls[0].inclusive);
        // For the ascending walk from 2, call 1 starts after 2 and call 2 after 3. These must be
        // exclusive, or each step would return the item it started from and the walk would never
        // advance.
        for (std::size_t i = 1; i < provider->calls.size(); ++i) {
            EXPECT_EQ(provider->calls[i].from, ZSItemId::forIndex(c.keys[i - 1]));
            EXPECT_FALSE(provider->calls[i].inclusive);
        }
        // Page size and order have to survive from the first iterator to the last. The raw order
        // must already be Descending when it reaches the provider.
        for (const auto& call : provider->calls) {
            EXPECT_EQ(call.pageSize, 7u);
            EXPECT_EQ(call.order,
                      c.order == ZSQueryOrder::Ascending ? ZSQueryOrder::Ascending : ZSQueryOrder::Descending);
        }
    }
}

TEST_F(ZSIteratorTest, WalksAMapByItsKeys) {
    // Given unsorted on purpose of the check below: descending string order is b, ab, a, since a
    // is a prefix of ab and sorts before it.
    auto provider = std::make_shared<FakeItemProvider<std::string>>(executor, std::vector<std::string>{"b", "a", "ab"});
    const auto result = walk<std::string>(
        *executor, Iterator<std::string>::createAsyncInternal(ZSQueryOrder::Descending, 2, ZSItemId(), true, provider));
    EXPECT_EQ(result.keys, (std::vector<std::string>{"b", "ab", "a"}));
    ASSERT_TRUE(result.end);
    EXPECT_EQ(result.end->message, "Reached last item of the map");
}

TEST_F(ZSIteratorTest, NextLeavesTheIteratorWhereItWas) {
    auto provider = std::make_shared<FakeItemProvider<int64_t>>(executor, std::vector<int64_t>{4, 5});
    const auto first = settle(
        *executor, Iterator<int64_t>::createAsyncInternal(ZSQueryOrder::Ascending, 2, ZSItemId(), true, provider));
    ASSERT_TRUE(first && first->success);
    // next() yields a separate iterator on 5 and must not move the first one off 4.
    const auto second = settle(*executor, first->value->next());
    ASSERT_TRUE(second && second->success);
    EXPECT_EQ(second->value->current()->index, 5);
    EXPECT_EQ(first->value->current()->index, 4);
    // Calling next() again on the first iterator starts from 4 once more, so it gives 5 a second
    // time.
    EXPECT_EQ(settle(*executor, first->value->next())->value->current()->index, 5);
}

// Only the provider's end of the collection is an end; a failed request
// reaches the caller as it failed.
TEST_F(ZSIteratorTest, KeepsCode1402ForTheEndAndPassesOtherFailuresOn) {
    const auto cause = std::make_shared<const ZErrorInfo>(503, 0, "Service unavailable");
    struct Case {
        ZErrorInfo failure;
        ZErrorInfo expected;
    };
    // The 1402 row expects an error without the cause it was given, while the 1401 row expects its
    // cause kept. The other two are expected unchanged.
    for (const Case& c : std::vector<Case>{
             {ZErrorInfo(0, 1402, "End of list item enumeration", cause),
              ZErrorInfo(0, 1402, "End of list item enumeration")},
             {ZErrorInfo(0, 1401, "Unable to establish connection to Zelkor Tessel service", cause),
              ZErrorInfo(0, 1401, "Unable to establish connection to Zelkor Tessel service", cause)},
             {ZErrorInfo(500, 20001, "Internal error"), ZErrorInfo(500, 20001, "Internal error")},
             {ZErrorInfo(0, 3, "Command timeout reached"), ZErrorInfo(0, 3, "Command timeout reached")}}) {
        SCOPED_TRACE(toString(c.failure));
        // Step 0 fails the creation of the first iterator, step 1 the first next(), so both paths
        // must treat the failure alike.
        for (int step = 0; step < 2; ++step) {
            // Two items, so neither call 0 nor call 1 would reach the real end, and the failure
            // seen is the one set here.
            auto provider = std::make_shared<FakeItemProvider<int64_t>>(executor, std::vector<int64_t>{1, 2});
            provider->failures[step] = c.failure;
            const auto result = walk<int64_t>(*executor, Iterator<int64_t>::createAsyncInternal(
                                                             ZSQueryOrder::Ascending, 2, ZSItemId(), true, provider));
            // The failing step is also the number of items read before it: none for step 0, one
            // for step 1.
            EXPECT_EQ(result.keys.size(), static_cast<std::size_t>(step));
            ASSERT_TRUE(result.end);
            EXPECT_EQ(toString(*result.end), toString(c.expected));
        }
    }
}

// There is no iterator without an item: creation itself reports the end, so a caller must check
// the first result before using its value.
TEST_F(ZSIteratorTest, AnEmptyCollectionFailsTheFirstIterator) {
    auto provider = std::make_shared<FakeItemProvider<int64_t>>(executor, std::vector<int64_t>{});
    const auto result = settle(
        *executor, Iterator<int64_t>::createAsyncInternal(ZSQueryOrder::Ascending, 5, ZSItemId(), true, provider));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->error.code, 1402);
}

TEST_F(ZSIteratorTest, CarriesTheProvidersException) {
    auto provider = std::make_shared<FakeItemProvider<int64_t>>(executor, std::vector<int64_t>{1});
    // Raised through the future instead of being returned as a failed result, so it is fetched
    // with settleError rather than settle.
    provider->exceptions[0] = std::make_exception_ptr(std::runtime_error(kExecutorShutDownMessage));
    const std::exception_ptr error = settleError(
        *executor, Iterator<int64_t>::createAsyncInternal(ZSQueryOrder::Ascending, 5, ZSItemId(), true, provider));
    // Has to stop the test here, because rethrowing a null exception_ptr is undefined behaviour.
    ASSERT_TRUE(error);
    // EXPECT_THROW checks just the type, so the inner handler compares the message and then
    // rethrows for the macro to see.
    EXPECT_THROW(
        try { std::rethrow_exception(error); } catch (const std::runtime_error& raised) {
            EXPECT_STREQ(raised.what(), kExecutorShutDownMessage);
            throw;
        },
        std::runtime_error);
}

}  // namespace
}  // namespace qrx
