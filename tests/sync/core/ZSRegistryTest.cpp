/*
 * Checks a registry that stores one entity per sid and tells a dying entity whether its entry was
 * dropped. A small test entity plays the other side: it receives a duplicate through updateFrom,
 * and its destructor reports to the registry and writes its sid into the fixture's cancelled list
 * when the answer is true. The tests read that list as the sign that a subscription would be
 * cancelled, so a sid must appear there once, when the entity that holds the entry goes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/core/ZSRegistry.h"
#include "tests/support/Latch.h"

namespace qrx {
namespace {

// A small entity that behaves towards the registry as the real ones do: a
// document copies a duplicate's data, a list keeps its own, and the destructor
// asks the registry whether it still has to cancel its subscription.
class TestEntity : public IZSEntity {
public:
    TestEntity(std::shared_ptr<ZSRegistry> registry, std::string sid, std::string data, bool takesOver,
               std::vector<std::string>* cancelled)
        : registry_(std::move(registry)),
          sid_(std::move(sid)),
          data_(std::move(data)),
          takesOver_(takesOver),
          cancelled_(cancelled) {}
    ~TestEntity() override {
        // Runs before mutex_ is taken, so a test can hold the destructor here while another thread
        // uses the registry. By now weak references to the entity have expired, yet its report is
        // still to come.
        if (beforeReport) beforeReport();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The raw pointer lets the registry tell this entity from a newer one under the same sid.
        // The registry is asked first, so the entry is given up even when cancelled_ is null.
        if (registry_->onEntityDestroyed(sid_, this) && cancelled_) cancelled_->push_back(sid_);
    }

    const std::string& getSid() const override { return sid_; }
    void updateFrom(const std::shared_ptr<IZSEntity>& other) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++updates;
        // Reads the duplicate through data(), which takes the duplicate's mutex while this
        // entity's own is held.
        if (takesOver_) data_ = static_cast<TestEntity&>(*other).data();
    }
    std::string data() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return data_;
    }

    int updates = 0;
    std::function<void()> beforeReport;

private:
    std::recursive_mutex mutex_;
    std::shared_ptr<ZSRegistry> registry_;
    std::string sid_;
    std::string data_;
    bool takesOver_;
    std::vector<std::string>* cancelled_;
};

class ZSRegistryTest : public ::testing::Test {
protected:
    std::shared_ptr<TestEntity> document(const std::string& sid, const std::string& data) {
        return std::make_shared<TestEntity>(registry, sid, data, true, &cancelled);
    }
    std::shared_ptr<TestEntity> list(const std::string& sid, const std::string& data) {
        return std::make_shared<TestEntity>(registry, sid, data, false, &cancelled);
    }

    // Entities point to this list, so they have to be gone before the fixture is. No lock guards
    // it: a test joins its threads before it reads the list.
    std::vector<std::string> cancelled;
    std::shared_ptr<ZSRegistry> registry = std::make_shared<ZSRegistry>();
};

TEST_F(ZSRegistryTest, RegisteringANewSidStoresAndReturnsTheEntity) {
    auto first = document("ET1", "a");
    EXPECT_EQ(registry->registerEntity(first), first);
    auto second = document("ET2", "b");
    EXPECT_EQ(registry->registerEntity(second), second);
    EXPECT_EQ(first->updates, 0);
}

TEST_F(ZSRegistryTest, ALiveDocumentTakesOverADuplicateAndIsReturned) {
    auto older = document("ET1", "old");
    registry->registerEntity(older);
    auto newer = document("ET1", "new");
    EXPECT_EQ(registry->registerEntity(newer), older);
    EXPECT_EQ(older->updates, 1);
    EXPECT_EQ(older->data(), "new");
    // The duplicate was not stored: dropping it keeps the entry and the subscription.
    newer.reset();
    EXPECT_TRUE(cancelled.empty());
    older.reset();
    EXPECT_EQ(cancelled, std::vector<std::string>{"ET1"});
}

TEST_F(ZSRegistryTest, ALiveListIsReturnedUnchanged) {
    auto older = list("ES1", "old");
    registry->registerEntity(older);
    // The older entity's takesOver_ is false, so even an updateFrom call leaves its data as it
    // was. The duplicate is a temporary and dies with this statement.
    EXPECT_EQ(registry->registerEntity(list("ES1", "new")), older);
    EXPECT_EQ(older->data(), "old");
}

TEST_F(ZSRegistryTest, AfterTheStoredEntityIsGoneANewOneReplacesIt) {
    registry->registerEntity(document("ET1", "old"));  // dropped at once
    EXPECT_EQ(cancelled, std::vector<std::string>{"ET1"});
    auto newer = document("ET1", "new");
    EXPECT_EQ(registry->registerEntity(newer), newer);
    EXPECT_EQ(newer->updates, 0);
}

TEST_F(ZSRegistryTest, AnEntryWhoseEntityIsDyingIsTakenOverAndTheLateReportLeavesIt) {
    testing::Latch inDestructor(1);
    testing::Latch mayReport(1);
    auto dying = document("ET1", "old");
    // The destructor announces itself and then waits, which opens a window in which the stored
    // entity has expired but has not reported yet.
    dying->beforeReport = [&] {
        inDestructor.countDown();
        mayReport.wait();
    };
    registry->registerEntity(dying);
    std::thread releaser([owner = std::move(dying)]() mutable { owner.reset(); });
    ASSERT_TRUE(inDestructor.wait());
    auto newer = document("ET1", "new");
    EXPECT_EQ(registry->registerEntity(newer), newer);
    mayReport.countDown();
    // Joined before cancelled is read, because the late report runs on that thread.
    releaser.join();
    EXPECT_TRUE(cancelled.empty());  // the late report found the newer entity
    newer.reset();
    EXPECT_EQ(cancelled, std::vector<std::string>{"ET1"});
}

TEST_F(ZSRegistryTest, DestroyReportsWhetherTheEntryWasDropped) {
    auto entity = document("ET1", "a");
    auto other = document("ET1", "b");
    registry->registerEntity(entity);
    EXPECT_FALSE(registry->onEntityDestroyed("ET9", entity.get()));  // unknown sid
    EXPECT_FALSE(registry->onEntityDestroyed("ET1", other.get()));   // held by another live entity
    EXPECT_TRUE(registry->onEntityDestroyed("ET1", entity.get()));   // its own entry
    EXPECT_FALSE(registry->onEntityDestroyed("ET1", entity.get()));  // gone already
    // Both destructors ask once more and find no entry, so neither records a cancel.
    other.reset();
    entity.reset();
    EXPECT_TRUE(cancelled.empty());
}

TEST_F(ZSRegistryTest, AfterClearDestroyingAnEntityCancelsNothing) {
    auto first = document("ET1", "a");
    auto second = list("ES1", "b");
    registry->registerEntity(first);
    registry->registerEntity(second);
    // With the entries gone, both destructors are answered false, and the sid is free for a new
    // entity.
    registry->clear();
    first.reset();
    second.reset();
    EXPECT_TRUE(cancelled.empty());
    auto again = document("ET1", "c");
    EXPECT_EQ(registry->registerEntity(again), again);
}

TEST_F(ZSRegistryTest, ConcurrentOpensOfOneSidEndWithOneEntity) {
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<TestEntity>> made(kThreads);
    std::vector<std::shared_ptr<IZSEntity>> kept(kThreads);
    for (int i = 0; i < kThreads; ++i) made[i] = document("ET1", std::to_string(i));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes its own element of a vector sized beforehand, so kept needs no lock.
        threads.emplace_back([&, i] { kept[i] = registry->registerEntity(made[i]); });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(kept[i], kept[0]);
    // Seven entities die here and are answered false, because the eighth lives on in kept and
    // holds the entry. Clearing kept then gives exactly one cancel.
    made.clear();
    EXPECT_TRUE(cancelled.empty());
    kept.clear();
    EXPECT_EQ(cancelled, std::vector<std::string>{"ET1"});
}

}  // namespace
}  // namespace qrx
