#pragma once

// The message's neighbours: participants found by sid or identity, a
// conversation that holds them, and a requester whose receipt pages the test
// answers one by one.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/data/IZMMembers.h"
#include "messaging/data/IZMessage.h"
#include "tests/messaging/data/StubChannel.h"
#include "tests/messaging/data/StubMember.h"
#include "tests/messaging/data/StubRequester.h"
#include "tests/support/CallRecorder.h"

namespace qrx::testing {

// Records "sid(x)" and "identity(x)" for each lookup.
class LookupMembers final : public StubMembers {
public:
    std::shared_ptr<IZMember> hold(const std::string& sid, const std::string& identity) {
        auto member = std::make_shared<StubMember>(identity);
        bySid_[sid] = member;
        byIdentity_[identity] = member;
        return member;
    }

    std::shared_ptr<IZMember> getMember(const std::string& identity) const override {
        calls.record("identity(" + identity + ")");
        return find(byIdentity_, identity);
    }
    std::shared_ptr<IZMember> getMemberBySid(const std::string& sid) const override {
        calls.record("sid(" + sid + ")");
        return find(bySid_, sid);
    }
    void initialize() override {}
    void deinitialize() override {}
    void shutdown(const ZErrorInfo&) override {}
    int32_t getCollectionState() const override { return 6; }
    ZMStateChangedSignal& stateChanged() override { return signal_; }

    mutable CallRecorder calls;

private:
    using Members = std::map<std::string, std::shared_ptr<IZMember>>;
    static std::shared_ptr<IZMember> find(const Members& members, const std::string& key) {
        auto found = members.find(key);
        return found == members.end() ? nullptr : found->second;
    }

    Members bySid_;
    Members byIdentity_;
    ZMStateChangedSignal signal_;
};

// A conversation of that sid whose participants may be missing.
using MessageChannel = StubChannel;

// Records "token|conversation|message" for each page asked and keeps its
// callback; the test answers with answer().
class ReceiptsRequester final : public StubRequester {
public:
    void requestDeliveryReceiptList(const std::string& pageToken, const std::string& channelSid,
                                    const std::string& messageSid, ReceiptPageCallback callback) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(std::move(callback));
        }
        calls.record(pageToken + "|" + channelSid + "|" + messageSid);
    }

    // Answers the oldest page still asked; false when none is.
    bool answer(std::shared_ptr<IZMResult> result, const std::string& nextToken, IZMessage::Receipts page) {
        ReceiptPageCallback callback;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) return false;
            callback = std::move(pending_.front());
            pending_.erase(pending_.begin());
        }
        callback(std::move(result), nextToken, std::move(page));
        return true;
    }
    size_t waiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pending_.size();
    }

    CallRecorder calls;

private:
    mutable std::mutex mutex_;
    std::vector<ReceiptPageCallback> pending_;
};

}  // namespace qrx::testing
