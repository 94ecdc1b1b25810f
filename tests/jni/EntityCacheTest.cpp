/*
 * Checks that an entity cache hands out one Java wrapper per native object, keeps both alive, and
 * disposes the wrappers when it is cleared or destroyed. The fixture supplies a factory that
 * counts its calls and builds each wrapper over a ThingContext, so tests can compare wrappers by
 * identity and follow a handle back to its context. Disposals are counted in state outside the
 * fixture, which has to be cleared before each test. The last test puts sixteen threads on one
 * cache to show that looking up and creating act as one step.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

#include "jni/EntityCache.h"
#include "jni/contexts.h"
#include "jni/nativeHandles.h"
#include "jni_loom/LocalFrame.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"

namespace chat {
namespace {

using qrx::testing::JvmEnvironment;
using qrx::testing::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// Empty on purpose of the tests: they tell one thing from another by its address alone.
struct Thing {};
using ThingContext = EntityContext<Thing>;

class EntityCacheTest : public ::testing::Test {
protected:
    // The wrappers borrow the MessageImpl class, so its dispose native must be bound for
    // ThingContext, the type behind their handles. The disposal counts are reached through static
    // functions and would otherwise carry over from an earlier test.
    void SetUp() override {
        testing::bindDispose<ThingContext>(env_, javaClass::kMessageImpl);
        testing::Disposals::clear();
    }

    // The factory captures the fixture, so a cache built with it must not outlive the test. The
    // tests keep their caches as locals, which are gone before the fixture is.
    EntityCache<Thing>::Factory countingFactory() {
        return [this](JNIEnv* env, std::shared_ptr<Thing> thing, ClientContext* client) {
            ++constructions_;
            return newWrapper(env, javaClass::kMessageImpl, std::make_unique<ThingContext>(std::move(thing), client));
        };
    }

    // Reads the handle as a ThingContext, so it fits only wrappers made by countingFactory.
    ThingContext* contextOf(jobject wrapper) {
        return contextFromNativeHandle<ThingContext>(env_, wrapper, "contextOf", "Test");
    }

    // Drops the keys and keeps the counts. Two entries disposed once each give {1, 1}; a second
    // disposal of one of them would show as a 2.
    std::vector<int> disposeCounts() {
        std::vector<int> counts;
        for (const auto& entry : testing::Disposals::counts()) counts.push_back(entry.second);
        return counts;
    }

    // Must stay ahead of frame_, which is initialised from it.
    JNIEnv* env_ = JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 16};
    // Atomic because the factory may be entered from several threads in the sixteen-thread test.
    std::atomic<int> constructions_{0};
    // Only its address is passed on.
    ClientContext* client_ = reinterpret_cast<ClientContext*>(&clientStandIn_);
    // Declared after client_, which already holds its address; taking the address of a member does
    // not read it.
    int clientStandIn_ = 0;
};

TEST_F(EntityCacheTest, OneWrapperPerCoreObject) {
    qrx::testing::ScopedLogger logger(0);
    LogCapture capture;
    EntityCache<Thing> cache(countingFactory());
    auto thing = std::make_shared<Thing>();
    jobject first = cache.getOrCreate(thing, client_);
    jobject second = cache.getOrCreate(thing, client_);
    ASSERT_NE(first, nullptr);
    // Two JNI references to one object may differ in value, so identity is asked of the VM and not
    // checked with ==.
    EXPECT_TRUE(env_->IsSameObject(first, second));
    EXPECT_EQ(env_->GetObjectRefType(first), JNIGlobalRefType);
    EXPECT_EQ(constructions_, 1);
    // The wrapper's handle leads to a context with the core object and the client.
    ThingContext* context = contextOf(first);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->entity, thing);
    EXPECT_EQ(context->clientContext, client_);
    // A second core object gets its own wrapper.
    EXPECT_FALSE(env_->IsSameObject(cache.getOrCreate(std::make_shared<Thing>(), client_), first));
    capture.sync();
    // The exact sequence matters: a creation, a hit for the same thing, then a creation for the
    // second thing.
    EXPECT_THAT(capture.texts(), ElementsAre(HasSubstr("EntityCache | Creating new Java object"),
                                             HasSubstr("EntityCache | Returning Java object from cache"),
                                             HasSubstr("EntityCache | Creating new Java object")));
}

TEST_F(EntityCacheTest, TheCacheKeepsItsCoreObjectsAndTheirWrappers) {
    EntityCache<Thing> cache(countingFactory());
    auto thing = std::make_shared<Thing>();
    std::weak_ptr<Thing> watched = thing;
    // A weak reference lets the test watch the wrapper without being what keeps it alive.
    jweak wrapper = env_->NewWeakGlobalRef(cache.getOrCreate(thing, client_));
    thing.reset();
    // Only the cache and the wrapper's context hold it now.
    EXPECT_FALSE(watched.expired());
    EXPECT_FALSE(qrx::testing::isCollected(env_, wrapper));
    env_->DeleteWeakGlobalRef(wrapper);
}

TEST_F(EntityCacheTest, ClearDisposesEachWrapperOnceAndForgetsIt) {
    EntityCache<Thing> cache(countingFactory());
    auto thing = std::make_shared<Thing>();
    // The test's own local reference keeps the old wrapper reachable after clear, so it can still
    // be inspected and compared.
    jobject before = env_->NewLocalRef(cache.getOrCreate(thing, client_));
    cache.getOrCreate(std::make_shared<Thing>(), client_);
    cache.clear();
    EXPECT_THAT(disposeCounts(), ElementsAre(1, 1));
    EXPECT_TRUE(testing::isDisposed(env_, before));
    EXPECT_EQ(cache.size(), 0u);

    // The same thing is asked for again and gets a new wrapper, which makes three constructions:
    // two before clear and one after.
    jobject after = cache.getOrCreate(thing, client_);
    EXPECT_FALSE(env_->IsSameObject(after, before));
    EXPECT_FALSE(testing::isDisposed(env_, after));
    EXPECT_EQ(constructions_, 3);
}

TEST_F(EntityCacheTest, DestroyingTheCacheDisposesItsWrappers) {
    auto cache = std::make_unique<EntityCache<Thing>>(countingFactory());
    jobject wrapper = env_->NewLocalRef(cache->getOrCreate(std::make_shared<Thing>(), client_));
    cache.reset();
    EXPECT_THAT(disposeCounts(), ElementsAre(1));
    EXPECT_TRUE(testing::isDisposed(env_, wrapper));
}

// A null entity is answered with null and a single error line, and the factory is not called.
TEST_F(EntityCacheTest, ANullEntityGetsNoWrapper) {
    qrx::testing::ScopedLogger logger(0);
    LogCapture capture;
    EntityCache<Thing> cache(countingFactory());
    EXPECT_EQ(cache.getOrCreate(nullptr, client_), nullptr);
    capture.sync();
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].priority, qrx::platform::LogPriority::Error);
    EXPECT_THAT(capture.entries()[0].text, HasSubstr("EntityCache | Passed a null object"));
    EXPECT_EQ(constructions_, 0);
}

TEST_F(EntityCacheTest, SixteenThreadsAskingAtOnceGetOneWrapper) {
    EntityCache<Thing> cache(countingFactory());
    auto thing = std::make_shared<Thing>();
    constexpr int kThreads = 16;
    // Holds the threads back until all sixteen have arrived, so that their calls overlap as much
    // as possible.
    qrx::testing::Latch start(kThreads);
    // Sized up front, so each thread writes its own slot without a lock and the vector never
    // reallocates. The slots can be read from the main thread because the cache returns global
    // references; a local one is valid only in the thread that made it.
    std::vector<jobject> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arriveAndWait();
            results[i] = cache.getOrCreate(thing, client_);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(constructions_, 1);
    for (jobject result : results) EXPECT_TRUE(env_->IsSameObject(result, results[0]));
}

}  // namespace
}  // namespace chat
