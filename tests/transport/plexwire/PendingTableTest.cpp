/*
 * Checks a table that files each pending JniFuture under two keys at once: the request identifier
 * passed to insert and the future's own id. The fixture supplies futures that are already
 * completed, because the table is judged here by identity and keys alone. The cases follow an
 * entry from filing to erasure, then try collisions on either key, the empty request identifier
 * and a null future.
 */
#include "transport/plexwire/PendingTable.h"

#include <gmock/gmock.h>

#include "tests/support/RecordingExecutor.h"

namespace qrx::plexwire {
namespace {

class PendingTableTest : public ::testing::Test {
protected:
    std::shared_ptr<JniFuture> make() {
        auto future = std::make_shared<JniFuture>(executor_);
        // Settled, so that dropping it is quiet.
        future->complete(std::make_shared<JniResult>(true, ""), false);
        return future;
    }

    std::shared_ptr<qrx::testing::RecordingExecutor> executor_ = std::make_shared<qrx::testing::RecordingExecutor>(1);
    PendingTable table_;
};

TEST_F(PendingTableTest, FindsAnEntryByEitherKeyUntilErased) {
    auto request = make();
    table_.insert("RQ1", request);
    EXPECT_EQ(table_.findByFutureId(request->id()), request);
    EXPECT_EQ(table_.findByRequestId("RQ1"), request);
    EXPECT_EQ(table_.findByRequestId("RQ2"), nullptr);
    EXPECT_EQ(table_.size(), 1u);

    EXPECT_EQ(table_.eraseByFutureId(request->id()), request);
    EXPECT_EQ(table_.findByFutureId(request->id()), nullptr);
    EXPECT_EQ(table_.findByRequestId("RQ1"), nullptr);
    EXPECT_EQ(table_.eraseByFutureId(request->id()), nullptr);
}

TEST_F(PendingTableTest, BothKeysAreUnique) {
    auto first = make();
    auto second = make();
    table_.insert("RQ1", first);
    // Each of the next two inserts collides on one key only: a new future under RQ1, then the
    // filed future under RQ2. Both are dropped whole, so the first entry stays and no half-filed
    // one appears.
    table_.insert("RQ1", second);
    table_.insert("RQ2", first);
    EXPECT_EQ(table_.size(), 1u);
    EXPECT_EQ(table_.findByRequestId("RQ1"), first);
    EXPECT_EQ(table_.findByRequestId("RQ2"), nullptr);
    EXPECT_EQ(table_.findByFutureId(second->id()), nullptr);
}

TEST_F(PendingTableTest, TokenUpdatesAreEachFiledAndNeverFoundByARequestIdentifier) {
    auto firstUpdate = make();
    auto secondUpdate = make();
    table_.insert("", firstUpdate);
    table_.insert("", secondUpdate);
    EXPECT_EQ(table_.size(), 2u);
    EXPECT_EQ(table_.findByFutureId(firstUpdate->id()), firstUpdate);
    EXPECT_EQ(table_.findByFutureId(secondUpdate->id()), secondUpdate);
    // A reply frame with an empty "id" must not complete a token update.
    EXPECT_EQ(table_.findByRequestId(""), nullptr);
    // Erasing one update must leave the other, though both were filed under the same empty
    // identifier.
    table_.eraseByFutureId(firstUpdate->id());
    EXPECT_EQ(table_.findByFutureId(secondUpdate->id()), secondUpdate);
}

TEST_F(PendingTableTest, ANullFutureIsNotFiled) {
    table_.insert("RQ1", nullptr);
    EXPECT_EQ(table_.size(), 0u);
}

}  // namespace
}  // namespace qrx::plexwire
