/*
 * Supplies the pieces for testing one ZMChannel step by step. Answers turns callbacks into
 * strings, and ChannelTest builds the channel with its fakes and plays the part of the sync side.
 * A test gives the channel its sid and initialises it, then binds or fails the document and
 * finally moves the collections. Each of these helpers runs the executor's queue before it
 * returns, so the effects can be checked right after the call.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messaging/conversations/ZMChannel.h"
#include "tests/messaging/conversations/ConversationFakes.h"
#include "tests/support/ManualExecutor.h"

namespace qrx::testing {

inline const std::string kChannelUrl = "https://messaging.example.com/v1/Conversations/CH1";
inline const std::string kUserChannelUrl = "https://messaging.example.com/v1/Users/me/Conversations/CH1";

// What the callbacks were answered, in the order they ran: "tag status,code,message"
// with ",channel" or ",null" for a channel handler and ",count" (or ",none") for a count.
class Answers {
public:
    // The callback keeps a plain pointer to this object, so the object must stay in place until
    // the last callback has run. The result is dereferenced and must not be null.
    ZMResultCallback result(const std::string& tag) {
        return [this, tag](std::shared_ptr<IZMResult> result) { list.push_back(tag + " " + text(*result)); };
    }
    ZMChannelInternal::ChannelHandler handler(const std::string& tag) {
        return [this, tag](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMChannel> channel) {
            list.push_back(tag + " " + text(*result) + (channel ? ",channel" : ",null"));
        };
    }
    // Keeps a count of zero apart from a missing one: they end in ",0" and ",none". An empty
    // message leaves two commas in a row, as in "read 200,200,,3".
    IZMChannel::CountCallback count(const std::string& tag) {
        return [this, tag](std::shared_ptr<IZMResult> result, optional<int32_t> count) {
            list.push_back(tag + " " + text(*result) + "," + (count ? std::to_string(*count) : std::string("none")));
        };
    }
    std::vector<std::string> list;

private:
    static std::string text(const IZMResult& result) {
        return std::to_string(result.getStatus()) + "," + std::to_string(result.getCode()) + "," + result.getMessage();
    }
};

// One conversation on the manual executor, its neighbours fakes, its
// commands sent to a scripted transport.
class ChannelTest : public ::testing::Test {
protected:
    // Stops the executor while the fields still exist. Otherwise answers, declared last and so
    // destroyed first, could be gone while callbacks point to it.
    ~ChannelTest() override { executor->stop(); }

    void run() { executor->runPending(); }

    // The state's date is 100 seconds after the Unix epoch, which gives tests a round number to
    // compare with.
    static nlohmann::json documentData() {
        return {{"sid", "CH1"},
                {"friendlyName", "Friends"},
                {"uniqueName", "friends"},
                {"attributes", "{\"topic\":1}"},
                {"dateCreated", "2026-01-01T00:00:00Z"},
                {"dateUpdated", "2026-01-02T00:00:00Z"},
                {"createdBy", "alice"},
                {"type", "public"},
                {"roster", "CH1.roster"},
                {"messages", "CH1.messages"},
                {"state", {{"current", "inactive"}, {"dateUpdated", "1970-01-01T00:01:40Z"}}},
                {"lastMessage", {{"sid", "IM1"}, {"index", 4}, {"author", "bob"}}}};
    }

    // The channel document of the latest open binds with the data.
    void bindDocument(const nlohmann::json& data = documentData()) {
        // The factory has a document only after the channel has asked for one, so initialize()
        // must come first.
        ASSERT_TRUE(factory->document);
        factory->document->onOpened(std::make_shared<FakeDocument>(executor, "ET1", data));
        run();
    }
    // Reports the failure with status 0, so the code alone tells the cases apart.
    void failOpen(int32_t code) {
        ASSERT_TRUE(factory->document);
        factory->document->onError(ZErrorInfo(0, code, "open failed"));
        run();
    }
    void moveCollections(int32_t members, int32_t messages) {
        factory->members->moveTo(members);
        factory->messages->moveTo(messages);
        run();
    }
    // Known by sid, initialised with the status, document bound and collections ready.
    void initializeFully(int32_t status = 1) {
        // initialize() has to precede bindDocument(), which asserts that an opening is under way.
        channel->setSid("CH1");
        channel->initialize(status, false);
        bindDocument();
        moveCollections(StateMembersInitialized, StateMessagesInitialized);
    }

    // Each field may use the ones above it in its initialiser. The channel takes nearly all of
    // them and therefore stands near the end.
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(executor);
    std::shared_ptr<RecordingClient> client =
        std::make_shared<RecordingClient>(executor, std::make_shared<ScriptedPlexwire>(transport));
    std::shared_ptr<FakeSyncClient> syncClient = std::make_shared<FakeSyncClient>();
    std::shared_ptr<FakeObjectsFactory> factory = std::make_shared<FakeObjectsFactory>(syncClient);
    std::shared_ptr<RecordingRequester> requester = std::make_shared<RecordingRequester>();
    std::shared_ptr<RecordingChannels> channels = std::make_shared<RecordingChannels>();
    std::shared_ptr<RecordingTypingIndicator> typing = std::make_shared<RecordingTypingIndicator>();
    std::shared_ptr<ZMResultsExecutor> results = std::make_shared<ZMResultsExecutor>(executor);
    std::shared_ptr<ZMChannel> channel = std::make_shared<ZMChannel>(
        factory, client, ZUri(kChannelUrl), ZUri(kUserChannelUrl), typing, requester, channels, results);
    Answers answers;
};

}  // namespace qrx::testing
