/*
 * Limits how often typing requests go out and turns incoming typing notices into started and ended
 * events. An outgoing call goes through the current state: Allow sends the request and then
 * switches the machine to a timed Deny, whose state ignores calls. The service's reply feeds back
 * only through the stored timeout. Incoming notices live in a map of countdowns that a one-second
 * timer lowers, with a message from the same participant ending a countdown early. Each direction
 * has its own mutex, and timer and reply callbacks hold only weak references, so the object must
 * be owned by a shared pointer.
 */
#include "messaging/client/ZMTypingIndicator.h"

#include <chrono>
#include <utility>

#include "commands/commandReplies.h"
#include "foundation/ZLLogLine.h"
#include "foundation/ZMJson.h"
#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/data/IZMChannel.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/ZMChannelInternal.h"
#include "messaging/data/ZMChannelsInternal.h"
#include "messaging/data/ZMClientInternal.h"
#include "transport/http/ZNHttpHeaders.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {
namespace {

constexpr const char* kTypingTimeoutKey = "typing_timeout";
constexpr const char* kChannelSidField = "ChannelSid=";
// Form encoding of a field value: everything but the unreserved characters
// escaped, so that a sid cannot add or end form fields.
constexpr std::string_view kFormReserved = "?#/:;+@&=";

// The one state that sends; Deny and Stopped use the base class, whose outgoing does nothing.
class ZMTypingStateAllow final : public ZMTypingState {
public:
    using ZMTypingState::ZMTypingState;
    void outgoing(const std::string& channelSid) override { indicator->sendOutgoing(channelSid); }
};

}  // namespace

ZMTypingIndicator::ZMTypingIndicator(std::weak_ptr<ZMClientInternal> client, std::weak_ptr<AbstractExecutor> executor,
                                     std::weak_ptr<IZNHttpTransport> transport, ZUri typingUrl)
    : stateMachine_(std::make_shared<ZMStateMachineTimed<ZMTypingState>>(executor, "typing")),
      client_(std::move(client)),
      transport_(std::move(transport)),
      incomingTimer_(std::make_shared<PeriodicTimer>(executor)),
      typingUrl_(std::move(typingUrl)) {
    // The states keep a raw pointer to this object, which owns the machine. They are registered
    // before the first setState so that the machine has an Allow state to enter.
    stateMachine_->addState(StateTypingOutgoingAllow, std::make_shared<ZMTypingStateAllow>(this));
    stateMachine_->addState(StateTypingOutgoingDeny, std::make_shared<ZMTypingState>(this));
    stateMachine_->addState(StateStopped, std::make_shared<ZMTypingState>(this));
    stateMachine_->setState(StateTypingOutgoingAllow);
    vrtLog(LogLevel::Debug) << "typing: " << typingUrl_.toString();
}

ZMTypingIndicator::~ZMTypingIndicator() { incomingTimer_->stop(); }

// The mutex covers both the state lookup and the switch to Deny made inside sendOutgoing, so two
// callers at once cannot both find Allow and send twice.
void ZMTypingIndicator::outgoing(const std::string& channelSid) {
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    if (auto state = stateMachine_->lockCurrentState()) state->outgoing(channelSid);
}

void ZMTypingIndicator::sendOutgoing(const std::string& channelSid) {
    vrtLog(LogLevel::Debug) << "sending typing indicator for channel " << channelSid;
    auto transport = transport_.lock();
    // Without a transport nothing was sent, so the state stays Allow and the next call may try at
    // once.
    if (!transport) return;
    auto request = makeHttpRequest(
        typingUrl_, ZNHttpMethod::POST,
        makeHeaderMap({makeHeader(messaging::kContentTypeHeader, messaging::kFormContentType)}), kRequestTimeout,
        makeStringPayload(kChannelSidField + percentEncode(channelSid, kFormReserved)));
    // A weak reference lets the indicator be destroyed while a request is in flight; its late
    // reply is then dropped.
    std::weak_ptr<ZMTypingIndicator> weak = weak_from_this();
    transport->sendRequest(request).then([weak, channelSid](const IZNHttpTransport::HttpResult& result) {
        if (auto self = weak.lock()) self->onResponse(channelSid, result);
    });
    // Deny starts when the request is handed over, not when it succeeds, so a failed request also
    // uses up the interval. The switch is for the whole client: typing in one conversation holds
    // back requests for the others too.
    stateMachine_->setStateTimed(StateTypingOutgoingDeny, outgoingTimeout_.load());
}

// Every failure only logs and returns, leaving the previous timeout in force. A good reply changes
// the length used by later Deny periods, not one already started.
void ZMTypingIndicator::onResponse(const std::string& channelSid, const IZNHttpTransport::HttpResult& result) {
    if (!result.isSuccessful()) {
        vrtLog(LogLevel::Warning) << "Error sending typing indicator. channelId=" << channelSid
                                  << ", error=" << toString(result);
        return;
    }
    if (!result.value) {
        vrtLog(LogLevel::Warning) << "Error sending typing indicator - empty response. channelId=" << channelSid
                                  << ", error=" << toString(result);
        return;
    }
    if (result.value->statusCode != 200) {
        vrtLog(LogLevel::Warning) << "Error sending typing indicator. channelId=" << channelSid
                                  << ", HttpStatus=" << result.value->statusCode;
        return;
    }
    const auto& payload = result.value->payload;
    if (!payload) {
        vrtLog(LogLevel::Warning) << "Error sending typing indicator - empty response payload. channelId="
                                  << channelSid;
        return;
    }
    // The size check avoids building a string from the data pointer of an empty payload.
    const std::string text = payload->size() > 0 ? std::string(payload->data(), payload->size()) : std::string();
    vrtLog(LogLevel::Debug) << "got response from typing service: " << text;
    const int32_t seconds = ZMJson(text).getInt(kTypingTimeoutKey);
    // Zero or a negative number would give no usable interval, so the present timeout is kept.
    if (seconds <= 0) return;
    // Widened before multiplying: 3000000 seconds is 3000000000 ms, beyond 32 bits. A reply of 10
    // turns the default 5000 into 10000.
    const int64_t milliseconds = int64_t(seconds) * 1000;
    // The exchange stores the value and returns the old one, so the log line appears only on a
    // real change.
    if (outgoingTimeout_.exchange(milliseconds) != milliseconds) {
        vrtLog(LogLevel::Debug) << "setting new outgoing timeout: " << milliseconds;
    }
}

void ZMTypingIndicator::incoming(const std::string& channelSid, const std::string& identity, int32_t timeoutSeconds) {
    if (channelSid.empty() || identity.empty() || timeoutSeconds < 1) {
        vrtLog(LogLevel::Warning) << "incoming typing indicator: data missing";
        return;
    }
    std::lock_guard<std::mutex> lock(incomingMutex_);
    Key key(channelSid, identity);
    auto found = incomingTyping_.find(key);
    if (found != incomingTyping_.end()) {
        // A repeated notice restarts the countdown with the new length and raises no second
        // started event.
        found->second = timeoutSeconds;
        return;
    }
    // Checked before the insert below, so the timer is started by the first record only and later
    // records share its ticks. One that joins between two ticks can therefore end up to a second
    // early.
    if (incomingTyping_.empty()) {
        std::weak_ptr<ZMTypingIndicator> weak = weak_from_this();
        incomingTimer_->start(
            [weak] {
                if (auto self = weak.lock()) self->tick();
            },
            std::chrono::seconds(1));
    }
    incomingTyping_.emplace(key, timeoutSeconds);
    announce(key, true);
}

void ZMTypingIndicator::tick() {
    std::lock_guard<std::mutex> lock(incomingMutex_);
    for (auto record = incomingTyping_.begin(); record != incomingTyping_.end();) {
        // Compares the old value, then lowers it. A record of 3 goes to 2, then 1, and ends on the
        // third tick; a record of 1 ends on the first.
        if (record->second-- > 1) {
            ++record;
            continue;
        }
        vrtLog(LogLevel::Debug) << "on-timer incoming typing stopped for " << record->first.first;
        // Must come before the erase, since the key passed is a reference into the record.
        announce(record->first, false);
        record = incomingTyping_.erase(record);
    }
    // An empty map needs no ticks; the next new record starts the timer again.
    if (incomingTyping_.empty()) incomingTimer_->stop();
}

void ZMTypingIndicator::incomingMessage(const std::string& channelSid, const std::string& identity) {
    std::lock_guard<std::mutex> lock(incomingMutex_);
    auto found = incomingTyping_.find(Key(channelSid, identity));
    if (found == incomingTyping_.end()) return;
    vrtLog(LogLevel::Debug) << "incoming typing indicator: incoming message, canceling typing for " << channelSid;
    // Copied because the erase destroys the key that the iterator points to. The timer is left
    // running here, and its next tick stops it if no record remains.
    const Key key = found->first;
    incomingTyping_.erase(found);
    announce(key, false);
}

// Called with incomingMutex_ held, so the client's handlers must not call back into the incoming
// methods on the same thread. If the pair cannot be resolved the event is skipped, but the
// caller's countdown is kept or removed all the same.
void ZMTypingIndicator::announce(const Key& key, bool started) {
    auto client = client_.lock();
    if (!client) return;
    auto channels = client->getChannelsInternal();
    if (!channels) return;
    std::shared_ptr<IZMChannel> channel = channels->getCachedChannel(key.first);
    if (!channel) return;
    auto members = channel->getMembers();
    auto member = members ? members->getMember(key.second) : nullptr;
    if (!member) return;
    if (started) {
        client->onTypingStarted(channel, member);
    } else {
        client->onTypingEnded(channel, member);
    }
}

void ZMTypingIndicator::deinitialize() {
    vrtLog(LogLevel::Debug) << "typing indicator: deinitialize";
    // Waits for an outgoing call in progress, whose last step sets Deny and would otherwise
    // overwrite Stopped.
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    stateMachine_->setState(StateStopped);
    vrtLog(LogLevel::Info) << "typing indicator: deinitialized";
}

}  // namespace qrx
