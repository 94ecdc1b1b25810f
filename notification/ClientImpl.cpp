/*
 * Routes push registration edits, commits and removals to one connector per channel, and turns
 * received payload text into a signal for listeners. The connectors are built in the constructor
 * and the map is not changed afterwards, so lookups need no lock. An edit for a channel without a
 * connector is logged and dropped, while a removal for one is rejected. A commit goes to each
 * connector, and a combiner merges the answers into one future. Received payloads do not pass
 * through the connectors.
 */
#include "notification/ClientImpl.h"

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/ZLLogLine.h"
#include "foundation/jsonInput.h"
#include "notification/promise_combiner.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx::notification {

std::shared_ptr<Client> createClient(const std::weak_ptr<AbstractExecutor>& executor, const std::string& token,
                                     const std::string& productId, const std::weak_ptr<IZNHttpTransport>& transport,
                                     const std::shared_ptr<IZDConfigurationProvider>& configuration) {
    // Held for the whole call, so that the client's connectors get their timers.
    std::shared_ptr<AbstractExecutor> held = executor.lock();
    if (!held) {
        ZLLogLine(logmodule::kNotification, "Client.Factory", LogLevel::Warning)
            << "Executor is destroyed. Returning nullptr.";
        return nullptr;
    }
    return std::make_shared<detail::ClientImpl>(executor, token, productId, transport, configuration);
}

namespace detail {
namespace {

// Handed to the connectors, which put it into their registration requests; fcm and gcm share the
// second number.
constexpr int kApnVersion = 4;
constexpr int kGoogleVersion = 3;

struct ParsedPayload {
    std::string messageType;
    std::string payload;
};

// The message type and the rest of the object, compact with its keys in order.
ParsedPayload parsePayload(const std::string& text) {
    nlohmann::json object = parseJsonInput(text);
    ParsedPayload parsed;
    // Throws when the type is missing or is not a string, and the strict dump below throws on
    // invalid UTF-8; handleNotification catches both and forwards the raw text. For example
    // {"b":1,"zel_message_type":"chat","a":2} gives the type chat and the payload {"a":2,"b":1}.
    parsed.messageType = object.at(kMessageTypeKey).get<std::string>();
    object.erase(kMessageTypeKey);
    parsed.payload = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return parsed;
}

}  // namespace

ClientImpl::ClientImpl(const std::weak_ptr<AbstractExecutor>& executor, const std::string& token,
                       const std::string& productId, const std::weak_ptr<IZNHttpTransport>& transport,
                       const std::shared_ptr<IZDConfigurationProvider>& configuration, Retrier::Clock clock,
                       Retrier::JitterSource jitter)
    : ZLLoggable(logmodule::kNotification, "Client") {
    std::shared_ptr<AbstractExecutor> held = executor.lock();
    // With the executor gone the map stays empty, so later edits end in the warning of edited().
    if (!held) return;
    for (auto [channel, version] : {std::pair{ChannelType::apn, kApnVersion}, std::pair{ChannelType::fcm, kGoogleVersion},
                                    std::pair{ChannelType::gcm, kGoogleVersion}}) {
        auto connector = std::make_shared<Connector>(executor, token, productId, transport, configuration, version,
                                                     channel, clock, jitter);
        // A separate step after make_shared: weak_from_this() yields nothing until a shared_ptr
        // owns the connector, so its constructor could not do this.
        connector->bind();
        connectors_.emplace(channel, std::move(connector));
    }
}

std::shared_ptr<Connector> ClientImpl::connector(ChannelType channel) const {
    auto found = connectors_.find(channel);
    return found == connectors_.end() ? nullptr : found->second;
}

// The raw pointer stays valid as long as the client lives, since the map owns the connector and no
// entry is removed.
Connector* ClientImpl::edited(ChannelType channel) {
    auto found = connectors_.find(channel);
    if (found != connectors_.end()) return found->second.get();
    log(LogLevel::Warning) << "No connector for channel " << toString(channel) << ", edit ignored";
    return nullptr;
}

void ClientImpl::setNotificationId(ChannelType channel, const std::string& notificationId) {
    if (Connector* connector = edited(channel)) connector->setNotificationId(notificationId);
}

void ClientImpl::subscribe(const std::vector<ChannelType>& channels, const std::string& messageType) {
    for (ChannelType channel : channels) {
        if (Connector* connector = edited(channel)) connector->subscribe(messageType);
    }
}

void ClientImpl::unsubscribe(const std::vector<ChannelType>& channels, const std::string& messageType) {
    for (ChannelType channel : channels) {
        if (Connector* connector = edited(channel)) connector->unsubscribe(messageType);
    }
}

void ClientImpl::updateToken(const std::string& token) {
    for (const auto& entry : connectors_) entry.second->updateToken(token);
}

future<ZOperationResult<void>> ClientImpl::commitChanges() {
    // Sized to the number of commits started below, each of which adds one answer. The callbacks
    // share ownership, so the combiner outlives this call.
    auto combiner = std::make_shared<promise_combiner>(static_cast<int>(connectors_.size()));
    future<ZOperationResult<void>> combined = combiner->getFuture();
    for (const auto& entry : connectors_) {
        entry.second->commitChanges().handoff([combiner](const expected<ZOperationResult<void>>& outcome) {
            // A value can still hold a failed result; the other branch takes a commit whose future
            // ended in an exception.
            if (outcome.hasValue()) {
                combiner->add(outcome.value());
            } else {
                combiner->addError(outcome.error());
            }
        });
    }
    return combined;
}

future<ZOperationResult<void>> ClientImpl::removeRegistrations(ChannelType channel, const std::string& deviceAddress) {
    std::shared_ptr<Connector> found = connector(channel);
    if (!found) {
        log(LogLevel::Warning) << "No connector for channel " << toString(channel) << ", removal refused";
        return rejectedFuture<ZOperationResult<void>>(
            std::invalid_argument(std::string("No connector for channel ") + toString(channel)));
    }
    return found->sendDeviceRemoveRequest(deviceAddress);
}

void ClientImpl::handleNotification(ChannelType channel, const std::string& payload) {
    // Payloads may carry personal content: only their size is logged.
    log(LogLevel::Trace) << "Received notification of type " << toString(channel) << ", payload: ("
                         << payload.size() << " bytes)";
    ParsedPayload parsed;
    try {
        parsed = parsePayload(payload);
    } catch (const std::exception&) {
        log(LogLevel::Trace) << "Failed to parse push message, something not for us? Forwarding anyway.";
        parsed = ParsedPayload{std::string(), payload};
    }
    // Emitted outside the try block, so that an exception thrown by a listener is not mistaken for
    // a payload that could not be parsed.
    notificationReceived(channel, parsed.messageType, makeStringPayload(std::move(parsed.payload)));
}

}  // namespace detail
}  // namespace qrx::notification
