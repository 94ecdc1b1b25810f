#pragma once

// The conversation's neighbours as recording stand-ins: the client (with a
// scripted transport), the conversation list, the HTTP requester, the
// participants and messages that move to the state the test names, and the
// objects factory that makes them and the channel document.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messaging/conversations/ZMConsumptionHorizon.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/ZMDataDocument.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMTypingIndicatorInternal.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/messaging/data/FakeSyncObjects.h"
#include "tests/messaging/data/StubChannels.h"
#include "tests/messaging/data/StubMember.h"
#include "tests/messaging/data/StubMessages.h"
#include "tests/messaging/data/StubObjectsFactory.h"
#include "tests/messaging/data/StubRequester.h"
#include "tests/support/CallRecorder.h"
#include "tests/support/ScriptedPlexwire.h"
#include "tests/support/ScriptedTransport.h"
#include "transport/plexwire/IClient.h"

namespace qrx::testing {

// Records the conversation events as "updated(kind)" ("sync(status)" for kind 0), "added", "deleted".
class RecordingClient : public FakeClientInternal {
public:
    // The transport may be null when a test sends nothing.
    RecordingClient(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<plexwire::IClient> transport)
        : ownedTransport_(std::move(transport)) {
        // The parameters hide the inherited fields of the same names, hence this->. The transport
        // is read back from ownedTransport_, because the parameter was already moved from in the
        // initialiser list and would be null here.
        this->executor = std::move(executor);
        this->transport = ownedTransport_;
    }

    // The status is read from the channel during the call, so the text shows what a listener would
    // see at that moment: kind 0 at status 3 becomes "sync(3)", while kind 4 becomes "updated(4)"
    // whatever the status is.
    void onChannelUpdated(std::shared_ptr<IZMChannel> channel, ZMChannelUpdate update) override {
        events.record(update == 0 ? "sync(" + std::to_string(channel->getSynchronizationStatus()) + ")"
                                  : "updated(" + std::to_string(update) + ")");
    }
    void onChannelAdded(std::shared_ptr<IZMChannel>) override { events.record("added"); }
    void onChannelDeleted(std::shared_ptr<IZMChannel>) override { events.record("deleted"); }

    CallRecorder events;

private:
    // The client keeps the test's transport alive.
    const std::shared_ptr<plexwire::IClient> ownedTransport_;
};

// Records "synchronized(sid)" and "removed(sid)".
class RecordingChannels : public StubChannels {
public:
    // Both calls go to one recorder, so a test also sees which came first, as in "removed(CH1)"
    // before "synchronized(CH1)".
    void onChannelSynchronized(const std::string& sid) override { calls.record("synchronized(" + sid + ")"); }
    void removeChannelFromCache(const std::string& sid) override { calls.record("removed(" + sid + ")"); }

    CallRecorder calls;
};

// Records "public(attribute,sid)", "user(attribute,sid)" and
// "cache(sid,count)"; the count reads are answered by the test.
class RecordingRequester : public StubRequester {
public:
    // The callback is kept, not run, so the caller stays unanswered until the test invokes it with
    // a result of its choice.
    void requestPublicChannelIntAttribute(const std::string& attribute, const std::string& sid,
                                          IntCallback callback) override {
        calls.record("public(" + attribute + "," + sid + ")");
        keep(std::move(callback));
    }
    void requestUserChannelIntAttribute(const std::string& attribute, const std::string& sid,
                                        IntCallback callback) override {
        calls.record("user(" + attribute + "," + sid + ")");
        keep(std::move(callback));
    }
    // An absent count is written as "none", which keeps it apart from a real zero:
    // "cache(CH1,none)" against "cache(CH1,0)".
    void updateChannelCache(const std::string& sid, optional<int32_t> count) override {
        calls.record("cache(" + sid + "," + (count ? std::to_string(*count) : std::string("none")) + ")");
    }

    CallRecorder calls;
    // Callbacks of both kinds of read in order of arrival. The lock covers the adding only, so
    // read this when no other thread can still be requesting.
    std::vector<IntCallback> countCallbacks;

private:
    void keep(IntCallback callback) {
        std::lock_guard<std::mutex> lock(mutex_);
        countCallbacks.push_back(std::move(callback));
    }
    std::mutex mutex_;
};

// Only outgoing signals are recorded; incoming ones are ignored.
class RecordingTypingIndicator : public ZMTypingIndicatorInternal {
public:
    void outgoing(const std::string& sid) override { calls.record("outgoing(" + sid + ")"); }
    void incoming(const std::string&, const std::string&, int32_t) override {}
    void incomingMessage(const std::string&, const std::string&) override {}
    void deinitialize() override {}
    CallRecorder calls;
};

// A collection that records "name(x)", "initialize", "deinitialize" and
// "shutdown(code)" and moves to the state the test gives.
template <typename Interface>
class FakeStateCollection : public Interface {
public:
    // Recording is all that happens: the state stays where it was until moveTo, so a test can look
    // at the conversation while it still waits for its collections.
    void initialize() override { calls.record("initialize"); }
    void deinitialize() override { calls.record("deinitialize"); }
    void shutdown(const ZErrorInfo& error) override { calls.record("shutdown(" + std::to_string(error.code) + ")"); }
    int32_t getCollectionState() const override { return state_.load(); }
    ZMStateChangedSignal& stateChanged() override { return signal_; }

    // The new state is stored before the signal is raised, so a listener that asks for the
    // collection state gets the new value. The signal is raised even if both states are equal; the
    // first moveTo(s) signals (0, s).
    void moveTo(int32_t state) {
        const int32_t old = state_.exchange(state);
        signal_(old, state);
    }

    CallRecorder calls;

protected:
    // Atomic, so the state can be read on one thread while the test moves it on another.
    std::atomic<int32_t> state_{0};
    ZMStateChangedSignal signal_;
};

class FakeMembers : public FakeStateCollection<StubMembers> {
public:
    // Shares the recorder with initialize, so the list also proves that the name was set before
    // the start.
    void setMapName(const std::string& name) override { calls.record("name(" + name + ")"); }
};

class FakeMessages : public FakeStateCollection<StubMessages> {
public:
    void setListName(const std::string& name) override { calls.record("name(" + name + ")"); }
};

// Makes the channel document over the fake sync client (opening it at once,
// as the real factory does), one participants and one messages object, and
// a real consumption horizon; records "document(name)", "members(url)",
// "messages(url,userUrl)" and "horizon(userUrl,sid)".
class FakeObjectsFactory : public StubObjectsFactory {
public:
    explicit FakeObjectsFactory(std::shared_ptr<IZSClient> syncClient) : syncClient_(std::move(syncClient)) {}

    // Every call returns the same messages object, so a conversation that asks again gets one with
    // its earlier state and records.
    std::shared_ptr<IZMessages> createMessages(ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri& messagesUri,
                                               const ZUri& userChannelUri, Requester,
                                               std::shared_ptr<ZMConsumptionHorizon> horizon, Results,
                                               const std::string&) override {
        calls.record("messages(" + messagesUri.toString() + "," + userChannelUri.toString() + ")");
        // The parameter hides the field, hence this->. The field shows the horizon the
        // conversation really passed to its messages.
        this->horizon = std::move(horizon);
        return messages;
    }
    std::shared_ptr<IZMMembers> createMembers(ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri& membersUri,
                                              Results, const std::string&) override {
        calls.record("members(" + membersUri.toString() + ")");
        return members;
    }
    std::shared_ptr<ZMDataDocument> createDataDocument(const std::string& uniqueName,
                                                       std::weak_ptr<AbstractExecutor> executor,
                                                       std::weak_ptr<IZMDataDocumentObserver> observer) override {
        calls.record("document(" + uniqueName + ")");
        // The observer stays weak, so the document does not keep the conversation alive.
        auto document = std::make_shared<ZMDataDocument>(syncClient_, std::move(executor), std::move(observer));
        document->open(uniqueName);
        // Replaces the previous document, which lives on only if the conversation or the test
        // still holds it. Events must therefore go to this field read afresh after each reopening,
        // not to an older copy.
        this->document = document;
        return document;
    }
    // Creating a horizon does not set the horizon field; createMessages does that when the
    // conversation hands the object on.
    std::shared_ptr<ZMConsumptionHorizon> createConsumptionHorizon(ClientRef client, const ZUri& userChannelUri,
                                                                   const std::string& sid, Results results,
                                                                   Requester requester) override {
        calls.record("horizon(" + userChannelUri.toString() + "," + sid + ")");
        return std::make_shared<ZMConsumptionHorizon>(std::move(client), userChannelUri, sid, std::move(results),
                                                      std::move(requester));
    }
    void shutdown() override {}

    CallRecorder calls;
    std::shared_ptr<FakeMembers> members = std::make_shared<FakeMembers>();
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    std::shared_ptr<ZMDataDocument> document;  // the latest
    // Null until createMessages has been called.
    std::shared_ptr<ZMConsumptionHorizon> horizon;

private:
    // Weak, so the factory does not prolong the life of the sync client; the test has to hold it.
    const std::weak_ptr<IZSClient> syncClient_;
};

}  // namespace qrx::testing
