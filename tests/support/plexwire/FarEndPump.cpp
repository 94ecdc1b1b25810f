#include "tests/support/plexwire/FarEndPump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>

#include <nlohmann/json.hpp>

#include "tests/support/tessel/runLater.h"
#include "transport/plexwire/frameFormat.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
namespace keys = plexwire::frame::keys;

// How often the thread looks up from an empty queue to see whether to stop.
constexpr std::chrono::milliseconds kPoll{50};

// Each name's value, or its values, as the frame writer groups them.
void forEachValue(const json& grouped, const std::function<void(const std::string&, const std::string&)>& add) {
    for (const auto& [name, value] : grouped.items()) {
        if (value.is_array()) {
            for (const json& each : value) add(name, each.get<std::string>());
        } else {
            add(name, value.get<std::string>());
        }
    }
}

// The Java future's failure for a transport failure of the library's codes.
json javaFailure(const TesselFailure& failure) {
    json reason;
    switch (failure.code) {
        case 2: reason = "Cancelled"; break;
        case 3: reason = "Timeout"; break;
        case 5: reason = "Unauthorized"; break;
        case 6: reason = 8; break;
        case 7: reason = 13; break;
        default: reason = 12; break;
    }
    return {{"reason", reason}, {"status", failure.status}, {"code", failure.code}, {"message", failure.message}};
}

// Sends the answer back through the far end, after its delay; what the request
// made the service push follows its reply. A held answer goes the same way
// once the service gives it, also after the pump has gone.
void answerRequest(FarEnd farEnd, std::shared_ptr<SimulatedService> service, std::weak_ptr<AbstractExecutor> executor,
                   const SentRequest& sent, const TesselAnswer& answer) {
    std::function<void()> deliver;
    switch (answer.kind) {
        case TesselAnswer::Kind::Never:
            if (answer.deferred) {
                answer.deferred->whenReady([farEnd, service, executor, sent](const TesselAnswer& late) {
                    answerRequest(farEnd, service, executor, sent, late);
                });
            }
            break;
        case TesselAnswer::Kind::Fail:
        case TesselAnswer::Kind::Raise:
            deliver = [future = sent.future, failure = javaFailure(answer.failure).dump()] {
                FarEnd::complete(future, false, failure);
            };
            break;
        case TesselAnswer::Kind::Reply:
            deliver = [far = farEnd, frame = FarEndPump::replyFrame(sent.requestId, answer.reply)]() mutable {
                far.receive(frame);
            };
            break;
    }
    auto finish = [deliver, service] {
        if (deliver) deliver();
        service->flush();
    };
    if (answer.delay.count() <= 0 || !runAfter(executor, answer.delay, finish)) finish();
}

}  // namespace

FarEndPump::FarEndPump(FarEnd farEnd, std::shared_ptr<SimulatedService> service, std::weak_ptr<AbstractExecutor> executor)
    : farEnd_(std::move(farEnd)), service_(std::move(service)), executor_(std::move(executor)) {
    FarEnd far = farEnd_;
    service_->setSink([far](const TesselMessage& message) mutable { far.targetedMessage(message.type, message.payload); });
    service_->setConnectionListener([far](bool up) mutable {
        if (up) {
            far.connected();
        } else {
            far.disconnected(tessel_wire::kTransportDownReason);
        }
    });
    service_->setFailureHandler([](const std::string& failure) { ADD_FAILURE() << failure; });
    thread_ = std::thread([this] { run(); });
}

FarEndPump::~FarEndPump() {
    stopping_ = true;
    thread_.join();
    service_->setSink(nullptr);
    service_->setConnectionListener(nullptr);
}

void FarEndPump::run() {
    FarEnd far = farEnd_;
    while (!stopping_) {
        std::optional<SentRequest> sent = far.nextRequest(kPoll);
        if (!sent) continue;
        optional<TesselRequest> request = requestOf(sent->frame);
        if (!request) {
            ADD_FAILURE() << "a request frame that does not read: "
                          << std::string(sent->frame.begin(), sent->frame.end());
            continue;
        }
        if (sent->timeout > 0) request->timeout = std::chrono::milliseconds(sent->timeout);
        answerRequest(farEnd_, service_, executor_, *sent, service_->handle(*request));
    }
}

optional<TesselRequest> FarEndPump::requestOf(const std::vector<char>& frame) {
    const std::string text(frame.begin(), frame.end());
    const std::string prefix(plexwire::frame::kPrefix);
    const std::string lineEnd(plexwire::frame::kLineEnd);
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const size_t headerLine = text.find(lineEnd, prefix.size());
    if (headerLine == std::string::npos) return std::nullopt;
    try {
        const size_t headerLength = std::stoul(text.substr(prefix.size(), headerLine - prefix.size()));
        const size_t headerStart = headerLine + lineEnd.size();
        if (headerStart + headerLength + lineEnd.size() > text.size()) return std::nullopt;
        const json header = json::parse(text.substr(headerStart, headerLength));
        const json& http = header.at(keys::kHttpRequest);
        TesselRequest request;
        request.method = http.at(keys::kMethod).get<std::string>();
        request.url = "https://" + http.at(keys::kHost).get<std::string>() + http.at(keys::kPath).get<std::string>();
        if (http.contains(keys::kParams)) {
            char separator = '?';
            forEachValue(http.at(keys::kParams), [&](const std::string& name, const std::string& value) {
                request.url += separator + name + "=" + value;
                separator = '&';
            });
        }
        if (http.contains(keys::kHeaders)) {
            forEachValue(http.at(keys::kHeaders), [&](const std::string& name, const std::string& value) {
                request.headers.emplace(name, value);
            });
        }
        if (header.contains(keys::kPayloadSize)) {
            const size_t size = header.at(keys::kPayloadSize).get<size_t>();
            const size_t bodyStart = headerStart + headerLength + lineEnd.size();
            if (bodyStart + size > text.size()) return std::nullopt;
            request.body = text.substr(bodyStart, size);
        }
        return request;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<char> FarEndPump::replyFrame(const std::string& requestId, const TesselReply& reply) {
    json headers = json::object();
    for (const auto& [name, value] : reply.headers) {
        auto member = headers.find(name);
        if (member == headers.end()) {
            headers[name] = value;
        } else if (member->is_string()) {
            *member = json::array({*member, value});
        } else {
            member->push_back(value);
        }
    }
    json header = {{keys::kHttpHeaders, std::move(headers)},
                   {keys::kHttpStatus, {{keys::kCode, reply.status}, {keys::kStatus, "reply"}}},
                   {keys::kId, requestId},
                   {keys::kMethod, std::string(plexwire::frame::kReplyMethod)},
                   {keys::kStatus, {{keys::kCode, 200}, {keys::kStatus, "OK"}}}};
    if (!reply.body.empty()) {
        header[keys::kPayloadSize] = reply.body.size();
        header[keys::kPayloadType] = plexwire::frame::kDefaultPayloadType;
    }
    const std::string headerText = header.dump();
    std::string text = std::string(plexwire::frame::kPrefix) + std::to_string(headerText.size()) +
                       std::string(plexwire::frame::kLineEnd) + headerText + std::string(plexwire::frame::kLineEnd);
    if (!reply.body.empty()) text += reply.body + std::string(plexwire::frame::kLineEnd);
    return std::vector<char>(text.begin(), text.end());
}

}  // namespace qrx::testing
