#pragma once

// The participants' doubles: a client that records the participant events it
// is told, and the answers a participant callback gets.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "messaging/data/IZMember.h"
#include "messaging/data/IZMResult.h"
#include "messaging/data/ZMUsersInternal.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/support/CallRecorder.h"
#include "transport/plexwire/IClient.h"

namespace qrx::testing {

// Records "added <identity>/<sid>", "updated <identity>/<sid> <kind>" and
// "deleted <identity>/<sid>", each with the participant's sid as the event
// found it; its executor, transport and user registry are the test's.
class MemberEventsClient final : public FakeClientInternal {
public:
    std::weak_ptr<AbstractExecutor> executor;
    std::shared_ptr<plexwire::IClient> transport;
    std::weak_ptr<ZMUsersInternal> users;
    // Runs as each event arrives, before it is recorded.
    std::function<void(const std::string& kind, const std::shared_ptr<IZMember>& member)> onEvent;

    const std::weak_ptr<AbstractExecutor>& getExecutor() override { return executor; }
    std::weak_ptr<plexwire::IClient> getTransport() override { return transport; }
    std::shared_ptr<ZMUsersInternal> getUsersInternal() override { return users.lock(); }

    void onMemberAdded(std::shared_ptr<IZMember> member) override { tell("added", member, ""); }
    void onMemberUpdated(std::shared_ptr<IZMember> member, ZMMemberUpdate update) override {
        tell("updated", member, " " + std::to_string(update));
    }
    void onMemberDeleted(std::shared_ptr<IZMember> member) override { tell("deleted", member, ""); }

    std::vector<std::string> events() const { return recorder_.calls(); }
    void clear() { recorder_.clear(); }

private:
    void tell(const std::string& kind, const std::shared_ptr<IZMember>& member, const std::string& suffix) {
        if (onEvent) onEvent(kind, member);
        recorder_.record(kind + " " + member->getIdentity() + "/" + member->getSid() + suffix);
    }

    CallRecorder recorder_;
};

// "status/code message" of each result, with " -> <identity>/<sid>" when a
// participant came with it; the participants themselves are kept.
struct MemberAnswers {
    std::vector<std::string> seen;
    std::vector<std::shared_ptr<IZMember>> members;

    static std::string text(const IZMResult& result) {
        return std::to_string(result.getStatus()) + "/" + std::to_string(result.getCode()) +
               (result.getMessage().empty() ? "" : " " + result.getMessage());
    }
    ZMResultCallback result() {
        return [this](std::shared_ptr<IZMResult> result) { seen.push_back(text(*result)); };
    }
    ZMCallback<std::shared_ptr<IZMember>> member() {
        return [this](std::shared_ptr<IZMResult> result, std::shared_ptr<IZMember> member) {
            seen.push_back(text(*result) +
                           (member ? " -> " + member->getIdentity() + "/" + member->getSid() : std::string()));
            members.push_back(member);
        };
    }
};

}  // namespace qrx::testing
