/*
 * Checks which waiting operations in a collection's queue give way to newer ones, for lists and
 * maps. A Harness first calls fetchContext as a head whose request stays unanswered, so that the
 * operations a test calls pile up behind it. answerAll() then works the queue off, and the tests
 * compare the tag and ttl of each request sent, the callers' results in the order they came, and
 * what each mutator was given. Case rows run through expectCase(), each with a fresh Harness; the
 * tests on deadlines, failures and shared metadata drive the Harness themselves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/core/ZSRegistry.h"
#include "sync/core/ZSServiceProvider.h"
#include "sync/core/collectionMetadata.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ManualExecutor.h"
#include "tests/sync/entities/CollectionQueueEntities.h"
#include "tests/sync/entities/RecordingActivityExecutor.h"

namespace qrx::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Reply = FakeTesselService::Reply;

// AddItem is for lists only, Cache and Uncache for maps only. Harness::call reports a test failure
// when a step is used with the wrong collection.
enum class Call { SetTtl, SetItemTtl, SetItem, MutateItem, AddItem, RemoveItem, GetItem, SetContext, Cache, Uncache };

// One public call of the collection. item is the list index in decimal or
// the map key; data is what a write sends, or the answer of a mutation's
// mutator; a ttl changing call sends its ttl, an item write gives metadata
// with its ttl when there is one and none otherwise.
struct Step {
    Call call;
    std::string item;
    nlohmann::json data = nullptr;
    // No value means that an item write gets no metadata at all, while -1 means metadata that sets
    // no ttl. The tables try both, as either must leave a replaced write's ttl in force.
    optional<int32_t> ttl = std::nullopt;
};

Step setTtl(int32_t ttl) { return {Call::SetTtl, "", nullptr, ttl}; }
Step setItemTtl(std::string item, int32_t ttl) { return {Call::SetItemTtl, std::move(item), nullptr, ttl}; }
Step setItem(std::string item, nlohmann::json data, optional<int32_t> ttl = std::nullopt) {
    return {Call::SetItem, std::move(item), std::move(data), ttl};
}
Step mutateItem(std::string item, nlohmann::json answer) {
    return {Call::MutateItem, std::move(item), std::move(answer)};
}
Step addItem(nlohmann::json data) { return {Call::AddItem, "", std::move(data)}; }
Step removeItem(std::string item) { return {Call::RemoveItem, std::move(item)}; }
Step getItem(std::string item) { return {Call::GetItem, std::move(item)}; }
Step setContext(nlohmann::json data) { return {Call::SetContext, "", std::move(data)}; }
Step cache(std::string key) { return {Call::Cache, std::move(key)}; }
Step uncache(std::string key) { return {Call::Uncache, std::move(key)}; }

// Lets the templates below pass the same Step to either kind of collection. For a list, item()
// turns "5" into the index 5, and stoll throws on text that does not start with a number. For a
// map the text stays as it is, so "05" and "5" are one list item but two map keys.
struct ListCollection {
    using Entity = ListQueueEntity;
    using ItemMetadata = ZSListItemMetadata;
    static int64_t item(const std::string& text) { return std::stoll(text); }
};
struct MapCollection {
    using Entity = MapQueueEntity;
    using ItemMetadata = ZSMapItemMetadata;
    static std::string item(const std::string& text) { return text; }
};

// The callers' outcomes in the order they were resolved: "#<step> ok" or
// "#<step>=<data>" on success, "#<step>!<status>:<code>" on failure.
class Outcomes {
public:
    // The callback keeps a pointer to this object, so an Outcomes must outlive the results it
    // watches. A void result has no data to print, hence the compile-time branch. The lock covers
    // only the append, and the order of appending is the order the tests compare.
    template <typename Value>
    void watch(future<ZSOperationResult<Value>> result, std::string name) {
        result.then([this, name](const ZSOperationResult<Value>& outcome) {
            std::string text = name;
            if (!outcome.success) {
                text += "!" + std::to_string(outcome.error.status) + ":" + std::to_string(outcome.error.code);
            } else if constexpr (std::is_void_v<Value>) {
                text += " ok";
            } else {
                text += "=" + outcome.value->data.dump();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            order_.push_back(text);
        });
    }
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> order_;
};

// One collection behind a scripted service, driven by the test's thread.
template <typename Collection>
class Harness {
public:
    using Entity = typename Collection::Entity;

    // The entity goes first and the executor is stopped next, while the service, the outcomes and
    // the mutators still exist.
    ~Harness() {
        entity.reset();
        executor->stop();
    }

    // Makes the calls one after the other, behind a head that keeps running
    // until answered when busy. Steps are numbered across calls.
    void call(const std::vector<Step>& steps, bool busy = true) {
        // The head is not a step: it takes no number and its result is not watched. Its request is
        // not answered here, so it stays in front of what follows. With busy false and nothing
        // running, the first step starts at once.
        if (busy) entity->fetchContext();
        for (const Step& step : steps) {
            // Steps without a result, such as cache, take a number too, so a name matches the
            // step's position in the list. The runPending() after each step lets a step that is
            // free to start do so before the next one is called.
            call(step, "#" + std::to_string(steps_++));
            executor->runPending();
        }
    }
    // Answers every request, those that answering brings along too.
    void answerAll(int status = 200) {
        while (service->completeHeld(Reply::respond(status))) executor->runPending();
    }
    // The requests after the head: tag, then " ttl <n>" when one was sent.
    std::vector<std::string> sent(bool busy = true) const {
        std::vector<std::string> tags;
        for (const auto& request : service->sent()) {
            // The test reads each request's tag from the "data" field of its body; at() throws
            // when a request has none.
            const nlohmann::json body = nlohmann::json::parse(request.body);
            std::string tag = body.at("data").get<std::string>();
            if (body.contains("ttl")) tag += " ttl " + body.at("ttl").dump();
            tags.push_back(tag);
        }
        // Checks that the first request is the head's and drops it, so the tables list only the
        // steps. The test for empty guards front(), which must not be called on an empty vector.
        if (busy && !tags.empty()) {
            EXPECT_EQ(tags.front(), "fetchContext");
            tags.erase(tags.begin());
        }
        return tags;
    }
    // What each mutator was given, in the order the mutations were called;
    // "never" for one that did not run.
    std::vector<std::string> mutated() const {
        std::vector<std::string> given;
        for (const auto& mutator : mutators) {
            std::string text;
            // Runs are joined without a separator, so a second run of a mutator would change the
            // text. A mutator that was given null yields "null", which keeps it apart from one
            // that did not run.
            for (const nlohmann::json& data : mutator->seen()) text += data.dump();
            given.push_back(text.empty() ? "never" : text);
        }
        return given;
    }

    // Members are initialised in the order they are declared, and the order matters: the service
    // takes the executor, the activities take both, and the entity takes the executor and the
    // activities.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<RecordingActivityExecutor> activities = std::make_shared<RecordingActivityExecutor>(
        std::make_shared<ZSServiceProvider>(executor, std::make_shared<FakeConfiguration>(), service),
        std::make_shared<ZSRegistry>());
    Outcomes outcomes;
    std::vector<std::shared_ptr<RecordingMutator>> mutators;  // one per mutation, in order
    std::vector<std::shared_ptr<ZSObjectMetadata>> metadata;  // one per item write with a ttl, in order
    std::shared_ptr<Entity> entity = std::make_shared<Entity>(executor, activities);

private:
    int steps_ = 0;

    // Makes one step's call and hands its future to outcomes under the given name. SetTtl and
    // SetItemTtl dereference the ttl without a check, so those steps must carry one.
    void call(const Step& step, const std::string& name) {
        switch (step.call) {
            case Call::SetTtl:
                return outcomes.watch(entity->setTtl(*step.ttl), name);
            case Call::SetItemTtl:
                return outcomes.watch(entity->setItemTtl(Collection::item(step.item), *step.ttl), name);
            case Call::SetItem:
                return outcomes.watch(entity->setItem(Collection::item(step.item), step.data, metadataOf(step)), name);
            case Call::MutateItem:
                // Kept here so that mutated() can ask it after the run, also when its mutation was
                // replaced.
                mutators.push_back(std::make_shared<RecordingMutator>(step.data));
                return outcomes.watch(
                    entity->mutateItem(Collection::item(step.item), mutators.back(), metadataOf(step)), name);
            case Call::AddItem:
                // For maps this branch is not instantiated, so their entity needs no addItem and
                // control goes on to the failure below. For lists the return comes first.
                if constexpr (std::is_same_v<Entity, ListQueueEntity>) {
                    return outcomes.watch(entity->addItem(step.data, metadataOf(step)), name);
                }
                ADD_FAILURE() << "a map adds through setItem";
                return;
            case Call::RemoveItem:
                return outcomes.watch(entity->removeItem(Collection::item(step.item)), name);
            case Call::GetItem:
                return outcomes.watch(entity->getItem(Collection::item(step.item)), name);
            case Call::SetContext:
                return outcomes.watch(entity->setContext(step.data), name);
            case Call::Cache:
            case Call::Uncache:
                if constexpr (std::is_same_v<Entity, MapQueueEntity>) {
                    // Neither call gives a result, so the step leaves a gap in the outcomes: in
                    // "add, then a write once cached" cache is step 1, and only #0 and #2 appear.
                    return step.call == Call::Cache ? entity->cache(step.item) : entity->uncache(step.item);
                }
                ADD_FAILURE() << "a list has no keys";
                return;
        }
    }
    std::shared_ptr<typename Collection::ItemMetadata> metadataOf(const Step& step) {
        if (!step.ttl) return nullptr;
        auto record = std::make_shared<typename Collection::ItemMetadata>(*step.ttl);
        metadata.push_back(record);
        return record;
    }
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> sent;      // after the head
    std::vector<std::string> outcomes;  // in the order resolved
    std::vector<std::string> mutated = {};
    bool busy = true;  // behind a running head
};

// Runs one case from start to end with its own Harness, so no queue or cached key carries over to
// the next. All steps are called before answerAll() gives the first answer. cachedKeys matters for
// maps only and is applied before the steps.
template <typename Collection>
void expectCase(const Case& c, const std::vector<std::string>& cachedKeys = {}) {
    SCOPED_TRACE(c.name);
    Harness<Collection> harness;
    if constexpr (std::is_same_v<Collection, MapCollection>) {
        for (const std::string& key : cachedKeys) harness.entity->cache(key);
    }
    harness.call(c.steps, c.busy);
    harness.answerAll();
    EXPECT_THAT(harness.sent(c.busy), ElementsAreArray(c.sent));
    EXPECT_THAT(harness.outcomes.order(), ElementsAreArray(c.outcomes));
    EXPECT_THAT(harness.mutated(), ElementsAreArray(c.mutated));
}

template <typename Collection>
class SupersedingRulesTest : public ::testing::Test {};
using Collections = ::testing::Types<ListCollection, MapCollection>;
TYPED_TEST_SUITE(SupersedingRulesTest, Collections);

// For a map the items are cached keys, which its setItem writes.
TYPED_TEST(SupersedingRulesTest, QueuedWritesGiveWayToNewerOnesOfTheSameTarget) {
    // In "ttl twice", #0 with 10 waits behind the head; #1 with 20 replaces it and takes over its
    // caller, so one request with 20 goes out and resolves #1, then #0. A replaced mutation never
    // runs its mutator, and its caller gets the write's data. The other way round both are sent,
    // because the mutation works on the written value: its mutator is given "d". In "three writes"
    // the 60 of #0 passes through #1, which has no metadata, to #2, whose -1 sets no ttl, so "c"
    // is sent with 60.
    const std::vector<Case> cases = {
        {"ttl twice", {setTtl(10), setTtl(20)}, {"setTtl ttl 20"}, {"#1 ok", "#0 ok"}},
        {"item twice", {setItem("5", "a"), setItem("5", "b")}, {R"(set 5 "b")"}, {R"(#1="b")", R"(#0="b")"}},
        {"other item",
         {setItem("5", "a"), setItem("6", "b")},
         {R"(set 5 "a")", R"(set 6 "b")"},
         {R"(#0="a")", R"(#1="b")"}},
        {"mutation, then a write",
         {mutateItem("5", "m"), setItem("5", "d")},
         {R"(set 5 "d")"},
         {R"(#1="d")", R"(#0="d")"},
         {"never"}},
        {"write, then a mutation",
         {setItem("5", "d"), mutateItem("5", "m")},
         {R"(set 5 "d")", R"(mutate 5 "m")"},
         {R"(#0="d")", R"(#1="m")"},
         {R"("d")"}},
        {"mutation of another item",
         {mutateItem("6", "m"), setItem("5", "d")},
         {R"(mutate 6 "m")", R"(set 5 "d")"},
         {R"(#0="m")", R"(#1="d")"},
         {"null"}},
        // The newer write's metadata wins where it sets a ttl.
        {"ttl 60, then -1",
         {setItem("5", "a", 60), setItem("5", "b", -1)},
         {R"(set 5 "b" ttl 60)"},
         {R"(#1="b")", R"(#0="b")"}},
        {"ttl 60, then none",
         {setItem("5", "a", 60), setItem("5", "b")},
         {R"(set 5 "b" ttl 60)"},
         {R"(#1="b")", R"(#0="b")"}},
        {"ttl 60, then 10",
         {setItem("5", "a", 60), setItem("5", "b", 10)},
         {R"(set 5 "b" ttl 10)"},
         {R"(#1="b")", R"(#0="b")"}},
        {"none, then 10",
         {setItem("5", "a"), setItem("5", "b", 10)},
         {R"(set 5 "b" ttl 10)"},
         {R"(#1="b")", R"(#0="b")"}},
        // The newest caller first, then the earlier ones as they were merged.
        {"three writes",
         {setItem("5", "a", 60), setItem("5", "b"), setItem("5", "c", -1)},
         {R"(set 5 "c" ttl 60)"},
         {R"(#2="c")", R"(#1="c")", R"(#0="c")"}},
        {"item ttl twice", {setItemTtl("5", 30), setItemTtl("5", 40)}, {"setItemTtl 5 ttl 40"}, {"#1 ok", "#0 ok"}},
        {"item ttl, then unset",
         {setItemTtl("5", 30), setItemTtl("5", -1)},
         {"setItemTtl 5 ttl 30"},
         {"#1 ok", "#0 ok"}},
        {"item ttl of other items",
         {setItemTtl("5", 30), setItemTtl("6", 40)},
         {"setItemTtl 5 ttl 30", "setItemTtl 6 ttl 40"},
         {"#0 ok", "#1 ok"}},
        {"context twice", {setContext("c1"), setContext("c2")}, {R"(context "c2")"}, {"#1 ok", "#0 ok"}},
        // Replaced wherever they wait; the newer writes keep their places.
        {"interleaved",
         {setTtl(10), setItem("5", "a"), setTtl(20), setItem("5", "b")},
         {"setTtl ttl 20", R"(set 5 "b")"},
         {"#2 ok", "#0 ok", R"(#3="b")", R"(#1="b")"}},
        // Reads, removals and other kinds of change stay.
        {"removal, then a write",
         {removeItem("5"), setItem("5", "d")},
         {"remove 5", R"(set 5 "d")"},
         {"#0 ok", R"(#1="d")"}},
        {"read, then a write", {getItem("5"), setItem("5", "d")}, {"get 5", R"(set 5 "d")"}, {"#0=null", R"(#1="d")"}},
        {"item ttl, then a write",
         {setItemTtl("5", 30), setItem("5", "d")},
         {"setItemTtl 5 ttl 30", R"(set 5 "d")"},
         {"#0 ok", R"(#1="d")"}},
        {"write, then an item ttl",
         {setItem("5", "d"), setItemTtl("5", 30)},
         {R"(set 5 "d")", "setItemTtl 5 ttl 30"},
         {R"(#0="d")", "#1 ok"}},
        {"item ttl, then the ttl",
         {setItemTtl("5", 30), setTtl(10)},
         {"setItemTtl 5 ttl 30", "setTtl ttl 10"},
         {"#0 ok", "#1 ok"}},
    };
    // Caching both keys up front makes a map's setItem a "set" and not an "add", so lists and maps
    // can share the expected texts.
    for (const Case& c : cases) expectCase<TypeParam>(c, {"5", "6"});
}

TYPED_TEST(SupersedingRulesTest, AWriteThatRunsAlreadyIsNotReplaced) {
    // With busy false the first write has started by the time the second is called. So both are
    // sent, each caller gets its own result, and the ttl 60 of "a" is not handed on to "b".
    const std::vector<Case> cases = {
        {"ttl", {setTtl(10), setTtl(20)}, {"setTtl ttl 10", "setTtl ttl 20"}, {"#0 ok", "#1 ok"}, {}, false},
        {"item",
         {setItem("5", "a", 60), setItem("5", "b")},
         {R"(set 5 "a" ttl 60)", R"(set 5 "b")"},
         {R"(#0="a")", R"(#1="b")"},
         {},
         false},
        {"context",
         {setContext("c1"), setContext("c2")},
         {R"(context "c1")", R"(context "c2")"},
         {"#0 ok", "#1 ok"},
         {},
         false},
    };
    for (const Case& c : cases) expectCase<TypeParam>(c, {"5"});
}

TYPED_TEST(SupersedingRulesTest, AWriteWithoutMetadataSendsTheReplacedRecord) {
    Harness<TypeParam> harness;
    if constexpr (std::is_same_v<TypeParam, MapCollection>) harness.entity->cache("5");
    harness.call({setItem("5", "a", 60), setItem("5", "b")});
    harness.answerAll();
    const auto started = harness.entity->started();
    // Two operations start: the head at index 0 and the merged write at index 1.
    ASSERT_EQ(started.size(), 2u);
    ASSERT_EQ(harness.metadata.size(), 1u);
    // Compares pointers: the write of "b" carries the very record given with "a", not another one
    // with the same ttl.
    EXPECT_EQ(started[1], harness.metadata[0]);
}

TYPED_TEST(SupersedingRulesTest, AFailedWriteFailsEveryCallerItServes) {
    Harness<TypeParam> harness;
    if constexpr (std::is_same_v<TypeParam, MapCollection>) harness.entity->cache("5");
    harness.call({setTtl(10), setTtl(20), setContext("c1"), setContext("c2"), setItem("5", "a"), setItem("5", "b")});
    // The head is answered with 500 as well, and the writes waiting behind it still go out.
    harness.answerAll(500);
    EXPECT_THAT(harness.sent(), ElementsAre("setTtl ttl 20", R"(context "c2")", R"(set 5 "b")"));
    const std::vector<std::string> order = harness.outcomes.order();
    ASSERT_EQ(order.size(), 6u);
    // Cuts off "#1" and keeps the failure text. The test fixes only the status 500 and that all
    // six callers get the same failure, not which error code it has.
    const std::string failure = order[0].substr(2);
    EXPECT_EQ(failure.rfind("!500:", 0), 0u) << failure;
    EXPECT_THAT(order, ElementsAre("#1" + failure, "#0" + failure, "#3" + failure, "#2" + failure, "#5" + failure,
                                   "#4" + failure));
}

// The replaced write's deadline no longer concerns its callers: they wait
// for the write that serves them, and fail with its deadline.
TYPED_TEST(SupersedingRulesTest, ReplacedCallersKeepTheDeadlineOfTheReplacingWrite) {
    Harness<TypeParam> harness;
    // An operation's 1000 ms count from its call. The head and #0 are called at 0, and #1 replaces
    // #0 at 600. At 1000 the head times out and the merged write is sent; at 1600 that one times
    // out too and fails #1 and #0 together.
    harness.entity->setActionTimeout(milliseconds(1000));
    harness.call({setTtl(10)});
    harness.executor->advance(milliseconds(600));
    // No second head is wanted, as the one from the first call is still running.
    harness.call({setTtl(20)}, false);
    // The head and one merged write; if #0 were still waiting, there would be three.
    EXPECT_EQ(harness.entity->queueSize(), 2u);

    harness.executor->advance(milliseconds(400));  // the head's and the first write's deadline
    EXPECT_THAT(harness.outcomes.order(), IsEmpty());
    EXPECT_THAT(harness.sent(), ElementsAre("setTtl ttl 20"));
    harness.executor->advance(milliseconds(600));
    EXPECT_THAT(harness.outcomes.order(), ElementsAre("#1!0:3", "#0!0:3"));
}

TEST(MapSupersedingRulesTest, AnAddGivesWayOnlyToANewerAddOfTheSameKey) {
    // A map's setItem is an add while the key is not cached and a set once it is. So cache("k")
    // between two writes gives an add and a set, and neither replaces the other; uncache("k")
    // gives the same in reverse. A waiting mutation, which a set would replace, stays when an add
    // follows: its mutator runs and is given null.
    const std::vector<Case> cases = {
        {"add twice", {setItem("k", "a"), setItem("k", "b")}, {R"(add k "b")"}, {R"(#1="b")", R"(#0="b")"}},
        {"add twice with ttls",
         {setItem("k", "a", 60), setItem("k", "b", -1)},
         {R"(add k "b" ttl 60)"},
         {R"(#1="b")", R"(#0="b")"}},
        {"add, then a write once cached",
         {setItem("k", "a"), cache("k"), setItem("k", "b")},
         {R"(add k "a")", R"(set k "b")"},
         {R"(#0="a")", R"(#2="b")"}},
        {"write, then an add once gone",
         {cache("k"), setItem("k", "a"), uncache("k"), setItem("k", "b")},
         {R"(set k "a")", R"(add k "b")"},
         {R"(#1="a")", R"(#3="b")"}},
        {"mutation, then an add",
         {mutateItem("k", "m"), setItem("k", "b")},
         {R"(mutate k "m")", R"(add k "b")"},
         {R"(#0="m")", R"(#1="b")"},
         {"null"}},
        // Keys are compared byte by byte.
        {"other keys",
         {setItem("k", "a"), setItem("K", "b"), setItem("k ", "c"), setItem("05", "d"), setItem("5", "e")},
         {R"(add k "a")", R"(add K "b")", R"(add k  "c")", R"(add 05 "d")", R"(add 5 "e")"},
         {R"(#0="a")", R"(#1="b")", R"(#2="c")", R"(#3="d")", R"(#4="e")"}},
        {"item ttl of other keys",
         {setItemTtl("05", 30), setItemTtl("5", 40)},
         {"setItemTtl 05 ttl 30", "setItemTtl 5 ttl 40"},
         {"#0 ok", "#1 ok"}},
        {"write of another key",
         {cache("05"), cache("5"), setItem("05", "a"), setItem("5", "b")},
         {R"(set 05 "a")", R"(set 5 "b")"},
         {R"(#2="a")", R"(#3="b")"}},
    };
    for (const Case& c : cases) expectCase<MapCollection>(c);
}

TEST(ListSupersedingRulesTest, AnAddIsNeverReplaced) {
    // addItem names no index, so the write to 100 finds no waiting write to its own item. Both go
    // out in the order they were called.
    expectCase<ListCollection>({"add, then a write",
                                {addItem("a"), setItem("100", "b")},
                                {R"(add "a")", R"(set 100 "b")"},
                                {R"(#0="a")", R"(#1="b")"}});
}

}  // namespace
}  // namespace qrx::testing
