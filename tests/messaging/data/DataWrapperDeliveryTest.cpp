/*
 * Runs the same delivery tests over the document, list and map wrappers. A "kind" struct per
 * wrapper hides how it is made and how observers are added or removed, so that the typed tests can
 * be written once. The first suite raises errors on a wrapper and looks at which observers hear
 * them, when and in what order. The second, for the list and the map, adds request ids,
 * subscription states, opening and resubscribing. In both, notifications are posted to the manual
 * executor and show up only after run().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/messaging/data/DataRecorders.h"

// How each wrapper delivers to its observers, and what the list and the map
// share: request ids and the subscription's establishment.
namespace qrx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct DocumentKind {
    using Wrapper = ZMDataDocument;
    using Observer = DocumentObserver;
    // A document wrapper is made without a name, which is why it has no part in the opening tests
    // of the collections.
    static std::shared_ptr<Wrapper> make(const std::shared_ptr<Observer>& observer,
                                         const std::shared_ptr<FakeSyncClient>& client,
                                         const std::shared_ptr<ManualExecutor>& executor) {
        return std::make_shared<Wrapper>(client, executor, observer);
    }
    // The document keeps its observers behind observers(), while the list and the map take them
    // directly; this pair of functions evens that out.
    static void add(Wrapper& wrapper, const std::shared_ptr<Observer>& observer) {
        wrapper.observers()->addObserver(observer);
    }
    static void remove(Wrapper& wrapper, const std::shared_ptr<Observer>& observer) {
        wrapper.observers()->removeObserver(observer);
    }
};

// The list and the map: opened by the name they were made with.
template <typename W, typename O, typename F>
struct CollectionKind {
    using Wrapper = W;
    using Observer = O;
    using Fake = F;
    static void add(Wrapper& wrapper, const std::shared_ptr<Observer>& observer) { wrapper.addObserver(observer); }
    static void remove(Wrapper& wrapper, const std::shared_ptr<Observer>& observer) {
        wrapper.removeObserver(observer);
    }
    // Binds the wrapper to an empty collection.
    static std::shared_ptr<Fake> bind(Wrapper& wrapper, const std::shared_ptr<ManualExecutor>& executor) {
        // Hands the fake straight to onOpened(), as if an open had succeeded, so a test decides
        // when binding happens. The "bound" notification is still posted and needs a run. The
        // returned fake lets the test count the calls that reach it.
        auto fake = std::make_shared<Fake>(executor, "SID1", std::vector<typename Fake::ItemPtr>());
        wrapper.onOpened(fake);
        return fake;
    }
};

struct ListKind : CollectionKind<ZMDataList, ListObserver, FakeList> {
    // The start of the entry the fake client records for an open; it contains the default name
    // given to make() below, so the two must change together.
    static constexpr const char* kOpened = "list messages";
    static constexpr const char* kEmptyName = "list open: empty object id";
    static std::shared_ptr<Wrapper> make(const std::shared_ptr<Observer>& observer,
                                         const std::shared_ptr<FakeSyncClient>& client,
                                         const std::shared_ptr<ManualExecutor>& executor,
                                         const std::string& name = "messages") {
        // The list takes a configuration as well, which the map does without; hiding that here
        // keeps the tests the same for both.
        return std::make_shared<Wrapper>(name, client, executor, std::make_shared<FakeConfiguration>(), observer);
    }
};

struct MapKind : CollectionKind<ZMDataMap, MapObserver, FakeMap> {
    static constexpr const char* kOpened = "map conversations";
    static constexpr const char* kEmptyName = "map open: empty object id";
    static std::shared_ptr<Wrapper> make(const std::shared_ptr<Observer>& observer,
                                         const std::shared_ptr<FakeSyncClient>& client,
                                         const std::shared_ptr<ManualExecutor>& executor,
                                         const std::string& name = "conversations") {
        return std::make_shared<Wrapper>(name, client, executor, observer);
    }
};

// The fixture depends on the kind, so test bodies must reach its members through this->, and the
// kind itself through TypeParam.
template <typename Kind>
class DataWrapperDeliveryTest : public DataWrapperTest {
protected:
    using Wrapper = typename Kind::Wrapper;
    using Observer = typename Kind::Observer;

    // The observer's initialiser and the base fixture have run by the time this body does, so all
    // three arguments exist. The observer is thereby registered from the start.
    DataWrapperDeliveryTest() { wrapper = Kind::make(observer, client, executor); }

    // Every wrapper passes an error of its sync object on as it is.
    void raise(int code) { wrapper->onError(ZErrorInfo(0, code, "e")); }
    // The text an observer records for raise(code): told(1) is "error(0,1,e)".
    static std::string told(int code) { return "error(0," + std::to_string(code) + ",e)"; }

    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
    std::shared_ptr<Wrapper> wrapper;
};

using Kinds = ::testing::Types<DocumentKind, ListKind, MapKind>;
TYPED_TEST_SUITE(DataWrapperDeliveryTest, Kinds);

// The log must be empty before run(), which shows that onError() does not call observers on the
// caller's stack; afterwards the three come in the order raised.
TYPED_TEST(DataWrapperDeliveryTest, NeverInlineAndInPostingOrder) {
    this->raise(1);
    this->raise(2);
    this->raise(3);
    EXPECT_THAT(this->observer->calls(), IsEmpty());
    this->run();
    EXPECT_THAT(this->observer->calls(), ElementsAre(this->told(1), this->told(2), this->told(3)));
}

// The first error is already posted when the observer is removed, and it must still not reach it.
// The other observer hears both errors, so the silence is due to the removal and not to a lost
// notification.
TYPED_TEST(DataWrapperDeliveryTest, NothingReachesAnObserverAfterItsRemoval) {
    auto other = std::make_shared<typename TestFixture::Observer>();
    TypeParam::add(*this->wrapper, other);
    this->raise(1);
    TypeParam::remove(*this->wrapper, this->observer);
    this->run();
    this->raise(2);
    this->run();
    EXPECT_THAT(this->observer->calls(), IsEmpty());
    EXPECT_THAT(other->calls(), ElementsAre(this->told(1), this->told(2)));
}

// The delivery is still queued when the last reference the test holds goes away; it must neither
// call the observer nor keep the wrapper going.
TYPED_TEST(DataWrapperDeliveryTest, NothingIsDeliveredOnceTheWrapperIsReleased) {
    this->raise(1);
    this->wrapper.reset();
    this->run();
    EXPECT_THAT(this->observer->calls(), IsEmpty());
}

// Covers both sides of the stop: the error posted before it and the one raised after it are
// dropped alike.
TYPED_TEST(DataWrapperDeliveryTest, NothingIsDeliveredOnceTheExecutorStopped) {
    this->raise(1);
    this->executor->stop();
    this->raise(2);
    this->run();
    EXPECT_THAT(this->observer->calls(), IsEmpty());
}

TYPED_TEST(DataWrapperDeliveryTest, AnObserverGivenTwiceIsCalledOnceAndADeadOneIsSkipped) {
    auto dying = std::make_shared<typename TestFixture::Observer>();
    TypeParam::add(*this->wrapper, dying);
    // The constructor already registered this observer, so this is its second registration, yet
    // one error must give one call.
    TypeParam::add(*this->wrapper, this->observer);
    this->raise(1);
    // Released between the event and its delivery, so the delivery has to cope with an observer
    // that no longer exists.
    dying.reset();
    // One added after the event, before its delivery, hears it too.
    auto late = std::make_shared<typename TestFixture::Observer>();
    TypeParam::add(*this->wrapper, late);
    this->run();
    EXPECT_THAT(this->observer->calls(), ElementsAre(this->told(1)));
    EXPECT_THAT(late->calls(), ElementsAre(this->told(1)));
}

template <typename Kind>
class DataCollectionTest : public DataWrapperDeliveryTest<Kind> {};

using CollectionKinds = ::testing::Types<ListKind, MapKind>;
TYPED_TEST_SUITE(DataCollectionTest, CollectionKinds);

// Three ids are taken first, so the 8 threads with 1000 calls each must share 4 to 8003. With 8000
// distinct values, a lowest of 4 and a highest of 8003, there can be no gap and no repeat.
TYPED_TEST(DataCollectionTest, RequestIdsCountFromOneAndStayUniqueAcrossThreads) {
    EXPECT_EQ(this->wrapper->nextRequestId(), 1);
    EXPECT_EQ(this->wrapper->nextRequestId(), 2);
    EXPECT_EQ(this->wrapper->nextRequestId(), 3);
    constexpr int kThreads = 8;
    constexpr int kEach = 1000;
    std::vector<std::vector<int>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. Each thread writes to its
        // own vector, and taken has its full size before the first thread starts, so no lock is
        // needed.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) taken[t].push_back(this->wrapper->nextRequestId());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<int> ids;
    // The set drops duplicates, so an id handed out twice would make it smaller than the number of
    // calls.
    for (const auto& each : taken) ids.insert(each.begin(), each.end());
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*ids.begin(), 4);
    EXPECT_EQ(*ids.rbegin(), 3 + kThreads * kEach);
}

// Established occurs twice among the six states, the second time after a failure, and gives two
// notifications; the other four give none.
TYPED_TEST(DataCollectionTest, OnlyAnEstablishedSubscriptionIsToldAndEachTime) {
    for (ZSSubscriptionState state :
         {ZSSubscriptionState::Unsubscribed, ZSSubscriptionState::Pending, ZSSubscriptionState::Streaming,
          ZSSubscriptionState::Established, ZSSubscriptionState::Failed, ZSSubscriptionState::Established}) {
        this->wrapper->onSubscriptionStateChanged(state, "r1");
    }
    this->run();
    EXPECT_THAT(this->observer->calls(), ElementsAre("subscribed", "subscribed"));
}

// The sid is empty until the object is bound. open() only asks the client for it; the binding then
// brings both the sid and the "bound" call.
TYPED_TEST(DataCollectionTest, OpensTheExistingObjectOfItsNameAndBinds) {
    EXPECT_EQ(this->wrapper->getSid(), "");
    this->wrapper->open();
    EXPECT_THAT(this->client->opens, ElementsAre(std::string(TypeParam::kOpened) +
                                                 " mode=1 strategy=0 ttl=-1 data=null context=null purpose="));
    TypeParam::bind(*this->wrapper, this->executor);
    this->run();
    EXPECT_THAT(this->observer->calls(), ElementsAre("bound"));
    EXPECT_EQ(this->wrapper->getSid(), "SID1");
}

TYPED_TEST(DataCollectionTest, AnEmptyNameOrNoClientIsLoggedAndOpensNothing) {
    // Replaces the fixture's wrapper by one with an empty name but a working client; the log line
    // tells that the name was the reason.
    this->wrapper = TypeParam::make(this->observer, this->client, this->executor, "");
    this->wrapper->open();
    EXPECT_TRUE(this->logged(TypeParam::kEmptyName));
    // Now the name is the default one and only the client is absent, which must be survived
    // without a crash or a notification.
    this->wrapper = TypeParam::make(this->observer, nullptr, this->executor);
    this->wrapper->open();
    this->run();
    EXPECT_THAT(this->client->opens, IsEmpty());
    EXPECT_THAT(this->observer->calls(), IsEmpty());
}

// Before the object is open, unsubscribe() has nothing to act on, while resubscribe() starts an
// open. Once bound, both go to the object itself, one call each, and the number of opens stays at
// one.
TYPED_TEST(DataCollectionTest, ResubscribeOpensUntilTheObjectIsOpenAndThenReachesIt) {
    this->wrapper->unsubscribe();
    EXPECT_THAT(this->client->opens, IsEmpty());
    this->wrapper->resubscribe();
    EXPECT_THAT(this->client->opens, ElementsAre(::testing::StartsWith(TypeParam::kOpened)));
    auto fake = TypeParam::bind(*this->wrapper, this->executor);
    this->wrapper->resubscribe();
    this->wrapper->unsubscribe();
    EXPECT_EQ(fake->subscribes(), 1);
    EXPECT_EQ(fake->unsubscribes(), 1);
    EXPECT_EQ(this->client->opens.size(), 1u);
}

}  // namespace
}  // namespace qrx::testing
