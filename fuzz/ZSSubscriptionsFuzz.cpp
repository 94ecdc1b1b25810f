// Drives the sync client's subscriptions as the Tessel service and the
// transport would, from a script of one step per line:
//   'd', 'l', 'm' or 'e' and a message: pushed through the notification router
//       as a document, list, map or event notification; 'o' and a message:
//       pushed under a type the subscriptions do not own;
//   'r' and a body: the next subscription request is answered 200 with that
//       body, and the retry run makes one attempt; 'f': the next request fails
//       at the transport, and one attempt;
//   'u', 'n': the transport comes up, goes down;
//   '+' and a sid: an entity wants a subscription; '-' and a sid: it no longer
//       does; '~' and a sid: its last owner lets go of it.
// In a step's text "CID" stands for the correlation identifier of the last
// subscription request sent. Nothing may escape the readers; events reach only
// the entity they name, each told Streaming first; errors come right after
// Failed, each the one a "subscription_failed" message reports for the entity
// (its integers taken only within 32 bits) or, when that is unreadable, the
// subscriptions' own failure.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SyncExecutor.h"
#include "foundation/constants.h"
#include "fuzz/support/checkedInteger.h"
#include "fuzz/support/outsideJson.h"
#include "fuzz/support/properties.h"
#include "sync/core/ZSNotificationRouter.h"
#include "sync/core/ZSServiceProvider.h"
#include "sync/core/ZSSubscribable.h"
#include "sync/core/ZSSubscriptions.h"
#include "tests/support/ScriptedTransport.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/ZNPayloadHelper.h"
#include "transport/http/errorCodes.h"

namespace {

using nlohmann::json;
using qrx::ZErrorInfo;
using qrx::ZSSubscriptionState;
using qrx::fuzz::checkedInteger;
using qrx::fuzz::require;
using qrx::testing::ScriptedTransport;

// More entities add nothing but time.
constexpr size_t kMaxEntities = 16;
const char* const kSidMembers[] = {"document_sid", "list_sid", "map_sid", "stream_sid"};

// The retry run's attempts are made by the script, not by timers.
class DrivenSubscriptions : public qrx::ZSSubscriptions {
public:
    using ZSSubscriptions::ZSSubscriptions;
    void attempt() { retrierAttempt(); }
};

struct Step {
    // The notification being pushed came as the event type.
    bool isEvent = false;
    // Per sid, the errors its "subscription_failed" events report: the record,
    // or nothing where the error is unreadable.
    std::multimap<std::string, std::optional<ZErrorInfo>> failures;
};

std::optional<ZErrorInfo> reportedError(const json& event) {
    const auto error = event.find("error");
    if (error == event.end() || !error->is_object()) return std::nullopt;
    const auto status = error->find("status");
    const auto code = error->find("code");
    const auto message = error->find("message");
    if (status == error->end() || code == error->end() || message == error->end() || !message->is_string()) {
        return std::nullopt;
    }
    const std::optional<int32_t> statusValue = checkedInteger<int32_t>(*status);
    const std::optional<int32_t> codeValue = checkedInteger<int32_t>(*code);
    if (!statusValue || !codeValue) return std::nullopt;
    return ZErrorInfo(*statusValue, *codeValue, message->get<std::string>());
}

// What the "subscription_failed" events of a message report, by sid.
std::multimap<std::string, std::optional<ZErrorInfo>> failuresOf(const std::string& message) {
    std::multimap<std::string, std::optional<ZErrorInfo>> failures;
    const std::optional<json> parsed = qrx::fuzz::parseOutsideJson(message);
    if (!parsed || !parsed->is_object()) return failures;
    const auto type = parsed->find("event_type");
    if (type == parsed->end() || *type != qrx::subscription_events::kFailed) return failures;
    std::vector<const json*> events;
    const auto many = parsed->find("events");
    if (many != parsed->end()) {
        if (many->is_array()) {
            for (const json& event : *many) events.push_back(&event);
        }
    } else if (parsed->contains("event")) {
        events.push_back(&parsed->at("event"));
    }
    for (const json* event : events) {
        if (!event->is_object()) continue;
        const auto sid = event->find("object_sid");
        if (sid == event->end() || !sid->is_string()) continue;
        failures.emplace(sid->get<std::string>(), reportedError(*event));
    }
    return failures;
}

bool matches(const ZErrorInfo& told, const std::optional<ZErrorInfo>& reported) {
    if (told.cause) return false;
    if (reported) {
        return told.status == reported->status && told.code == reported->code && told.message == reported->message;
    }
    const std::string prefix = qrx::error_codes::kSubscriptionFailedPrefix;
    return told.status == 0 && told.code == qrx::error_codes::kSubscriptionFailed &&
           told.message.compare(0, prefix.size(), prefix) == 0;
}

// An entity as the subscriptions see it, checking what it is told. Like the
// real entities it unsubscribes when it goes.
class Entity : public qrx::ZSSubscribable {
public:
    Entity(std::string sid, const Step& step, std::weak_ptr<DrivenSubscriptions> subscriptions)
        : sid_(std::move(sid)), step_(step), subscriptions_(std::move(subscriptions)) {}
    ~Entity() override {
        if (auto subscriptions = subscriptions_.lock()) subscriptions->remove(sid_);
    }

    const std::string& getSid() const override { return sid_; }
    int getLastEventId() const override { return -1; }
    const std::string& getObjectType() const override { return objectType_; }

    void onSubscriptionUpdated(ZSSubscriptionState state) override {
        require(state >= ZSSubscriptionState::Unsubscribed && state <= ZSSubscriptionState::Failed,
                "an entity is told one of the five states");
        last_ = state;
    }
    void onRemoteEvent(const std::string&, json event, bool recordEventId) override {
        require(last_ == ZSSubscriptionState::Streaming, "an event comes right after Streaming");
        last_.reset();
        require(event.is_object(), "an event is an object");
        const std::string* named = nullptr;
        for (const char* member : kSidMembers) {
            const auto found = event.find(member);
            if (found == event.end()) continue;
            named = found->get_ptr<const std::string*>();
            break;
        }
        require(named && *named == sid_, "an event reaches the entity it names");
        require(recordEventId || !step_.isEvent, "an event notification may always advance the replay position");
    }
    void onSubscriptionError(const ZErrorInfo& error) override {
        require(last_ == ZSSubscriptionState::Failed, "an error comes right after Failed");
        last_.reset();
        const auto [begin, end] = step_.failures.equal_range(sid_);
        require(begin != end, "an error comes from a failure reported for the entity");
        bool reported = false;
        for (auto failure = begin; failure != end && !reported; ++failure) reported = matches(error, failure->second);
        require(reported, "an error is the reported one, its integers unwrapped, or the unreadable failure");
    }

private:
    const std::string sid_;
    const std::string objectType_ = "list";
    const Step& step_;
    const std::weak_ptr<DrivenSubscriptions> subscriptions_;
    std::optional<ZSSubscriptionState> last_;
};

class Script {
public:
    Script()
        : transport_(std::make_shared<ScriptedTransport>()),
          subscriptions_(std::make_shared<DrivenSubscriptions>(
              qrx::executors::Sync::instance().lock(),
              std::make_shared<qrx::ZSServiceProvider>(qrx::executors::Sync::instance(), nullptr, transport_))),
          router_(std::make_shared<qrx::ZSNotificationRouter>(subscriptions_)) {}
    ~Script() {
        entities_.clear();
        subscriptions_->shutdown();
    }

    void run(std::string_view line) {
        const char kind = line.front();
        const std::string text = withCorrelationId(line.substr(1));
        switch (kind) {
            case 'd':
                push(qrx::tessel::kDocumentNotificationType, text);
                break;
            case 'l':
                push(qrx::tessel::kListNotificationType, text);
                break;
            case 'm':
                push(qrx::tessel::kMapNotificationType, text);
                break;
            case 'e':
                push(qrx::tessel::kEventNotificationType, text);
                break;
            case 'o':
                push(qrx::tessel::kEventNotificationType + "s", text);
                break;
            case 'r':
                transport_->script(ScriptedTransport::Reply::http(200, text, "OK"));
                attempt();
                break;
            case 'f':
                transport_->script(ScriptedTransport::Reply::failure(1, "transport failure"));
                attempt();
                break;
            case 'u':
                router_->onConnected();
                break;
            case 'n':
                router_->onDisconnected("gone");
                break;
            case '+':
                if (entities_.size() < kMaxEntities && !entities_.count(text)) {
                    auto entity = std::make_shared<Entity>(text, step_, subscriptions_);
                    entities_.emplace(text, entity);
                    subscriptions_->add(entity);
                }
                break;
            case '-':
                subscriptions_->remove(text);
                break;
            case '~':
                entities_.erase(text);
                break;
            default:
                break;
        }
    }

private:
    void push(const std::string& type, const std::string& message) {
        step_.isEvent = type == qrx::tessel::kEventNotificationType;
        step_.failures = failuresOf(message);
        router_->onTargetedMessageReceived(type, message.empty() ? nullptr : qrx::makeStringPayload(message));
        step_.isEvent = false;
        step_.failures.clear();
    }

    void attempt() {
        const size_t before = transport_->sentCount();
        subscriptions_->attempt();
        if (transport_->sentCount() == before) return;
        const json body = json::parse(transport_->sent().back().body);
        correlationId_ = std::to_string(body.at("correlation_id").get<int64_t>());
    }

    std::string withCorrelationId(std::string_view text) const {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 3, "CID") == 0) {
                out += correlationId_;
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    Step step_;
    std::string correlationId_ = "0";
    std::shared_ptr<ScriptedTransport> transport_;
    std::shared_ptr<DrivenSubscriptions> subscriptions_;
    std::shared_ptr<qrx::ZSNotificationRouter> router_;
    std::map<std::string, std::shared_ptr<Entity>> entities_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Script script;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty()) script.run(line);
    }
    return 0;
}
