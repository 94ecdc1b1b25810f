/*
 * Drives the document wrapper by hand: the test plays the sync client, calling onOpened,
 * onUpdated, onRemoved and onError itself, and compares what the observer recorded. Notifications
 * are queued on the executor, so they appear only after run, whereas the wrapper's own data and
 * sid can be read straight away. The fixture's openWith brings a wrapper to the opened state and
 * clears the record, leaving the tests to see just their own calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "messaging/data/ZMDataDocument.h"
#include "tests/messaging/data/DataRecorders.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The observer is shared by the wrappers a test makes in turn, which is why its record is cleared
// between rounds; wrapper and fake are replaced on each openWith.
class ZMDataDocumentTest : public DataWrapperTest {
protected:
    std::shared_ptr<ZMDataDocument> make() { return std::make_shared<ZMDataDocument>(client, executor, observer); }

    // Opens a fresh wrapper on a document holding the data.
    void openWith(const json& data) {
        // The steps keep this order: run delivers the bound call of the opening, and clear then
        // removes it. Clearing first would leave "bound(ET1)" at the head of every expectation.
        wrapper = make();
        wrapper->open("conversation");
        fake = std::make_shared<FakeDocument>(executor, "ET1", data);
        wrapper->onOpened(fake);
        run();
        observer->clear();
    }

    std::shared_ptr<DocumentObserver> observer = std::make_shared<DocumentObserver>();
    std::shared_ptr<ZMDataDocument> wrapper;
    std::shared_ptr<FakeDocument> fake;
};

TEST_F(ZMDataDocumentTest, OpensTheExistingDocumentOfTheNameAndBindsWithItsData) {
    wrapper = make();
    EXPECT_EQ(wrapper->getSid(), "");
    EXPECT_EQ(wrapper->getJson()->dump(), "{}");
    // Closing before any open must be harmless: the open that follows is still recorded, and
    // exactly once.
    wrapper->close();
    wrapper->open("conversation");
    EXPECT_THAT(client->opens,
                ElementsAre("document conversation mode=1 strategy=0 ttl=-1 data=null context=null purpose="));
    wrapper->onOpened(std::make_shared<FakeDocument>(executor, "ET1", json{{"name", "caf\xc3\xa9"}}));
    // Checked before run to prove that the observer is not called from inside onOpened.
    EXPECT_THAT(observer->calls(), IsEmpty());
    run();
    EXPECT_THAT(observer->calls(), ElementsAre("bound(ET1)"));
    EXPECT_EQ(wrapper->getJson()->dump(), "{\"name\":\"caf\xc3\xa9\"}");
    EXPECT_EQ(wrapper->getSid(), "ET1");
}

TEST_F(ZMDataDocumentTest, OpenWithoutAClientDoesNothing) {
    wrapper = make();
    // Dropped after the wrapper was built, so open can find the client missing only if the wrapper
    // does not keep it alive.
    client.reset();
    wrapper->open("conversation");
    run();
    EXPECT_THAT(observer->calls(), IsEmpty());
}

TEST_F(ZMDataDocumentTest, AnOpenTheSyncClientRefusesOutrightIsReportedAsAnError) {
    // Refused before any document exists, these reach no observer call of the
    // sync client; other failures come through onError and are not repeated.
    struct Case {
        ZErrorInfo error;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {ZErrorInfo(0, 1403, "Client has terminated already"), {"error(0,1403,Client has terminated already)"}},
        {ZErrorInfo(0, 54302, "Invalid unique name"), {"error(0,54302,Invalid unique name)"}},
        {ZErrorInfo(404, 54300, "not found"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        // Captures the case by reference, so the answer has to be used within this pass; the next
        // pass installs its own.
        client->documentAnswer = [&] {
            return completedOn(executor, IZSClient::OpenFuture<IZSDocument>::value_type::fromError(c.error));
        };
        observer->clear();
        wrapper = make();
        wrapper->open("");
        run();
        EXPECT_EQ(observer->calls(), c.calls);
    }
}

TEST_F(ZMDataDocumentTest, CloseUnsubscribesTheOpenDocumentAndKeepsItsData) {
    openWith({{"a", 1}});
    // Taken before close, to show that data already handed out stays readable afterwards.
    const auto json = wrapper->getJson();
    wrapper->close();
    EXPECT_EQ(fake->unsubscribes(), 1);
    EXPECT_EQ(wrapper->getSid(), "ET1");
    EXPECT_EQ(json->dump(), R"({"a":1})");
    run();
    EXPECT_THAT(observer->calls(), IsEmpty());
}

TEST_F(ZMDataDocumentTest, RemoteChangesAreToldAsTheJsonPointersTheyReplacedOrAdded) {
    struct Case {
        const char* name;
        json opened;
        std::vector<json> changes;
        std::vector<std::string> paths;
    };
    const json message = {{"index", 1}, {"text", "hi"}};
    // A new key is told once as a whole, "/attributes" and not "/attributes/x", while a change
    // inside an existing object is told at its depth, "/lastMessage/index". Removed keys are not
    // told. A slash within a key is written ~1, as JSON pointers require. Null counts as empty:
    // its first update adds name and the second replaces it, hence two equal paths.
    const std::vector<Case> cases = {
        {"a lastMessage where there was none",
         {{"name", "n"}},
         {{{"name", "n"}, {"lastMessage", message}}},
         {"key(/lastMessage)"}},
        {"only its index",
         {{"lastMessage", message}},
         {{{"lastMessage", {{"index", 2}, {"text", "hi"}}}}},
         {"key(/lastMessage/index)"}},
        {"a removed key", {{"a", 1}, {"b", 2}}, {{{"a", 1}}}, {}},
        {"a key with a slash", {{"a", 1}}, {{{"a", 1}, {"a/b", 1}}}, {"key(/a~1b)"}},
        {"nothing changed", {{"a", 1}}, {{{"a", 1}}}, {}},
        // The first change of a document opened empty is told like any other.
        {"the first change of an empty document",
         json::object(),
         {{{"name", "n"}, {"attributes", {{"x", 1}}}}},
         {"key(/attributes)", "key(/name)"}},
        {"the first change of a null document",
         json(),
         {{{"name", "n"}}, {{"name", "m"}}},
         {"key(/name)", "key(/name)"}},
        {"a document emptied and filled again",
         {{"a", 1}},
         {json::object(), {{"b", 2}}, {{"b", 3}}},
         {"key(/b)", "key(/b)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openWith(c.opened);
        // The last argument is null in every case, so the expected paths must come from comparing
        // with the data the wrapper itself holds. Several changes are sent before run, each
        // measured against the one before it.
        for (const json& change : c.changes) wrapper->onUpdated(false, change, json());
        run();
        EXPECT_THAT(observer->calls(), ElementsAreArray(c.paths));
        EXPECT_EQ(wrapper->getJson()->dump(), c.changes.back().dump());
    }
}

TEST_F(ZMDataDocumentTest, ARemoteDeletionIsLoggedAndToldOnceToEachObserver) {
    openWith({{"a", 1}});
    auto second = std::make_shared<DocumentObserver>();
    // Joins after the opening, so it has missed the bound call but must still hear of the removal.
    wrapper->observers()->addObserver(second);
    wrapper->onRemoved(false, json{{"a", 1}});
    run();
    EXPECT_THAT(observer->calls(), ElementsAre("removed(ET1)"));
    EXPECT_THAT(second->calls(), ElementsAre("removed(ET1)"));
    EXPECT_TRUE(logged("document remotely deleted ET1"));
    // The data stays.
    EXPECT_EQ(wrapper->getJson()->dump(), R"({"a":1})");
}

TEST_F(ZMDataDocumentTest, AnErrorIsPassedOnUnchanged) {
    wrapper = make();
    wrapper->onError(ZErrorInfo(404, 54100, "Document not found"));
    run();
    EXPECT_THAT(observer->calls(), ElementsAre("error(404,54100,Document not found)"));
}

// One thread opens 200 documents while the other reads and closes. No executor run is needed,
// since just the sid is examined.
TEST_F(ZMDataDocumentTest, AnOpenRacingTheReadsOfTheDocumentIsSafe) {
    wrapper = make();
    std::thread opener([&] {
        for (int i = 0; i < 200; ++i) {
            wrapper->onOpened(std::make_shared<FakeDocument>(executor, "ET" + std::to_string(i), json::object()));
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string sid = wrapper->getSid();
        // A read may come before the first open, hence empty is allowed; otherwise the text must
        // start with ET.
        EXPECT_TRUE(sid.empty() || sid.rfind("ET", 0) == 0);
        wrapper->close();
    }
    opener.join();
    // Holds however the threads interleave, because close keeps the sid and the last document
    // opened is number 199.
    EXPECT_EQ(wrapper->getSid(), "ET199");
}

}  // namespace
}  // namespace qrx::testing
