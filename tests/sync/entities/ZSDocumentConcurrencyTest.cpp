/*
 * Opens twelve documents at the same time from separate threads and lets their observer callbacks
 * queue further operations on neighbouring documents. Board passes a document to work that asked
 * for it, before or after its open, and Outstanding counts the tracked operations still without a
 * result. An established subscription leads to two data writes, and each reported update leads to
 * a ttl change on another document. The test thread waits first for an update on each document and
 * then for a count of zero. Only after that does it compare the service's data and expiry, and it
 * then takes the client down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "foundation/constants.h"
#include "sync/core/ZSClient.h"
#include "sync/entities/ZSEntityFactory.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/Latch.h"
#include "tests/support/RecordingExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/sync/entities/EntityClientTest.h"
#include "tests/sync/entities/EntityRecorders.h"

// Documents whose observers queue operations on one another while they open,
// subscribe and change, on the client's worker threads: what ThreadSanitizer
// is to see.
namespace qrx::testing {
namespace {

using nlohmann::json;

// Three or more keep i, i + 1 and i + 2 distinct modulo the count; with 12, document 11 writes to
// 11 and 0 and sets the ttl of 1.
constexpr int kDocuments = 12;

// The documents as their opens hand them out; work on one not yet open waits
// for it.
class Board {
public:
    using Work = std::function<void(const std::shared_ptr<IZSDocument>&)>;

    // Storing the document and taking its waiting list happen under one lock, so work from another
    // thread is either in the list taken here or finds the document stored. None is lost or run
    // twice.
    void opened(int index, const std::shared_ptr<IZSDocument>& document) {
        std::vector<Work> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            documents_[index] = document;
            waiting.swap(waiting_[index]);
        }
        // Runs without the lock: the work calls into a document, and a callback that came back to
        // whenOpen on this thread would deadlock on the non-recursive mutex.
        for (const Work& work : waiting) work(document);
    }
    // Work for an open document runs at once on the calling thread; otherwise it is stored and
    // runs later on the thread that calls opened().
    void whenOpen(int index, Work work) {
        std::shared_ptr<IZSDocument> document;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = documents_.find(index);
            if (found == documents_.end()) {
                waiting_[index].push_back(std::move(work));
                return;
            }
            document = found->second;
        }
        work(document);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        documents_.clear();
        waiting_.clear();
    }

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<IZSDocument>> documents_;
    std::map<int, std::vector<Work>> waiting_;
};

// Counts the operations whose results have not arrived. The count is shared
// with the continuations, which may still be running when the wait is over.
class Outstanding {
public:
    template <typename Result>
    void track(const future<Result>& result) {
        {
            // The count goes up before the continuation is attached, because a result that is
            // already there may run it at once. The lock is released first for the same reason:
            // the continuation takes the same mutex.
            std::lock_guard<std::mutex> lock(state_->mutex);
            ++state_->count;
        }
        result.then([state = state_](const Result&) {
            std::lock_guard<std::mutex> lock(state->mutex);
            --state->count;
            state->changed.notify_all();
        });
    }
    // Answers false when operations are still outstanding after 60 seconds. Zero holds just for
    // that moment, as a later track() raises the count again.
    bool waitForNone() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(60), [this] { return state_->count == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

class OpeningObserver : public DocumentRecorder {
public:
    explicit OpeningObserver(std::function<void(const std::shared_ptr<IZSDocument>&)> onOpen)
        : onOpen_(std::move(onOpen)) {}
    void onOpened(const std::shared_ptr<IZSDocument>& document) override {
        // Recorded before the callback, which may run work that was waiting for this document on
        // the same thread.
        DocumentRecorder::onOpened(document);
        onOpen_(document);
    }

private:
    std::function<void(const std::shared_ptr<IZSDocument>&)> onOpen_;
};

TEST(ZSDocumentConcurrencyTest, DocumentsOpeningAtOnceQueueOnOneAnotherFromTheirObservers) {
    LogCapture capture;
    ScopedLogger logger(2);
    auto executor = std::make_shared<RecordingExecutor>(4);
    auto service = std::make_shared<FakeTesselService>(executor);
    service->setDefaultReply(FakeTesselService::Reply::served());
    auto plexwire = TestPlexwire::attach(service);
    ZSClient::registerInterest(plexwire);
    auto configuration = std::make_shared<FakeConfiguration>(
        std::map<std::string, std::string>{{config_keys::kDataServiceAddr, kTesselAddr}});
    std::shared_ptr<IZSClient> client =
        ZSClient::create(executor, plexwire, configuration, std::make_shared<ZSEntityFactory>());

    // Seeded with -1, which no observer writes, so the final data check fails for a document that
    // was never written.
    std::vector<std::string> sids;
    for (int i = 0; i < kDocuments; ++i) {
        sids.push_back(
            service->tessel().seed({TesselKind::Document, "", "doc" + std::to_string(i), json{{"by", -1}}, {}, {}}));
    }
    Board board;
    Outstanding outstanding;
    std::vector<std::shared_ptr<OpeningObserver>> observers;
    for (int i = 0; i < kDocuments; ++i) {
        auto observer = std::make_shared<OpeningObserver>(
            [&board, i](const std::shared_ptr<IZSDocument>& document) { board.opened(i, document); });
        auto established = std::make_shared<std::atomic<bool>>(false);
        // Subscribed: this document and the next are written.
        observer->stateHook = [&board, &outstanding, established, i](ZSSubscriptionState state) {
            // The exchange lets just the first Established through, even if two threads report it;
            // a repeated one queues no more writes.
            if (state != ZSSubscriptionState::Established || established->exchange(true)) return;
            for (int target : {i, (i + 1) % kDocuments}) {
                board.whenOpen(target, [&outstanding, i](const std::shared_ptr<IZSDocument>& document) {
                    outstanding.track(document->setData({{"by", i}}, nullptr));
                });
            }
        };
        // Written (told as its own change, or as a remote one when the echo
        // of the write came first): the one after the next gets a ttl, which
        // changes no data.
        observer->updatedHook = [&board, &outstanding, i](bool, const json&) {
            // As i runs over the documents, so does (i + 2) % 12, which is why each one is
            // expected to have an expiry at the end.
            board.whenOpen((i + 2) % kDocuments, [&outstanding, i](const std::shared_ptr<IZSDocument>& document) {
                outstanding.track(document->setTtl(60 + i));
            });
        };
        observers.push_back(observer);
    }

    Latch start(kDocuments);
    std::vector<std::thread> openers;
    for (int i = 0; i < kDocuments; ++i) {
        openers.emplace_back([&, i] {
            // The openers gather here first, so that the opens overlap instead of following the
            // start of the threads.
            start.arriveAndWait();
            outstanding.track(client->openDocument(
                observers[i], openOptions(IZSOpenOptions::Open, "doc" + std::to_string(i)), std::nullopt));
        });
    }
    for (std::thread& opener : openers) opener.join();

    // Waiting for the count alone could end too early: it may touch zero after the opens and
    // before a callback has queued its write.
    for (int i = 0; i < kDocuments; ++i) {
        ASSERT_TRUE(observers[i]->waitFor("updated(")) << i;
    }
    ASSERT_TRUE(outstanding.waitForNone());
    for (int i = 0; i < kDocuments; ++i) {
        // Two writers compete for a document, in either order: document 0 ends with 0 or, from (0
        // + 12 - 1) % 12, with 11.
        const json data = service->tessel().object(sids[i])->data;
        // Written by itself or by the one before it.
        EXPECT_TRUE(data == json({{"by", i}}) || data == json({{"by", (i + kDocuments - 1) % kDocuments}})) << data;
        EXPECT_TRUE(service->tessel().object(sids[i])->dateExpires) << i;
    }

    // The hooks refer to board and outstanding by reference, so the teardown comes before these
    // locals go out of scope. The board lets go of its documents before the client shuts down.
    board.clear();
    client->shutdown(0);
    client.reset();
    executor->stop();
}

}  // namespace
}  // namespace qrx::testing
