#include "tests/support/FakeTesselService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <stdexcept>

#include "foundation/Timer.h"
#include "transport/http/ZNHttpRequest.h"

namespace qrx::testing {
namespace {

const char kRequestIdHeader[] = "Zelkor-Request-Id";
const char kJsonContentType[] = "application/json; charset=utf-8";
const char kSubscriptionsPath[] = "/v4/Subscriptions";
const char kEventMessageType[] = "zelkor.tessel.event";
// Confirmations follow the reply, as they do from the real service.
constexpr std::chrono::milliseconds kConfirmationDelay{20};

bool isSubscriptionRequest(const std::string& url) {
    const std::string path = kSubscriptionsPath;
    return url.size() >= path.size() && url.compare(url.size() - path.size(), path.size(), path) == 0;
}

// "RQ" and 32 lower-case hexadecimal digits.
bool isRequestId(const std::string& text) {
    if (text.size() != 34 || text.compare(0, 2, "RQ") != 0) return false;
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
    }
    return true;
}

// The body as sent, leaving the request's stream where the transport finds it.
std::string readBody(IZNHttpRequest& request) {
    std::string body;
    char buffer[256];
    for (int n; (n = request.inputStream().read(buffer, sizeof buffer)) > 0;) body.append(buffer, n);
    if (auto* concrete = dynamic_cast<ZNHttpRequest*>(&request)) concrete->inputStream().rewind();
    return body;
}

}  // namespace

FakeTesselService::Reply FakeTesselService::Reply::respond(int status, std::string body, ZNHttpHeaders headers) {
    Reply reply;
    reply.reply = ScriptedTransport::Reply::http(status, std::move(body), {}, std::move(headers));
    return reply;
}

FakeTesselService::Reply FakeTesselService::Reply::fail(const ZErrorInfo& error) {
    Reply reply;
    reply.reply = ScriptedTransport::Reply::failure(error.code, error.message, error.status);
    return reply;
}

FakeTesselService::Reply FakeTesselService::Reply::raising() {
    Reply reply = respond(200);
    reply.raise = true;
    return reply;
}

FakeTesselService::Reply FakeTesselService::Reply::never() { return Reply{}; }

FakeTesselService::Reply FakeTesselService::Reply::after(std::chrono::milliseconds wait) const {
    Reply reply = *this;
    reply.delay = wait;
    return reply;
}

FakeTesselService::FakeTesselService(std::weak_ptr<AbstractExecutor> executor) : executor_(std::move(executor)) {
    // Every reply is given by answer(), never by the scripted transport itself.
    setFallback(ScriptedTransport::Reply::never());
}

void FakeTesselService::enqueue(Reply reply, optional<Expected> expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.emplace_back(std::move(reply), std::move(expected));
}

void FakeTesselService::setDefaultReply(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(reply);
}

void FakeTesselService::setLastError(optional<ZErrorInfo> error) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = std::move(error);
}

optional<ZErrorInfo> FakeTesselService::getLastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

std::size_t FakeTesselService::cancelCount() const {
    std::size_t count = 0;
    for (const Sent& sent : sent()) count += sent.cancelled ? 1 : 0;
    return count;
}

void FakeTesselService::check(const IZNHttpRequest& request, const std::string& body,
                              const optional<Expected>& expected) const {
    const std::string url = request.url().toString();
    auto ids = request.headers().equal_range(kRequestIdHeader);
    if (ids.first == ids.second) ADD_FAILURE() << "request to " << url << " has no " << kRequestIdHeader;
    for (auto it = ids.first; it != ids.second; ++it) {
        EXPECT_TRUE(isRequestId(it->second)) << "request identifier " << it->second;
    }
    auto type = request.headers().find("Content-Type");
    if (type == request.headers().end()) {
        ADD_FAILURE() << "request to " << url << " has no Content-Type";
    } else {
        EXPECT_EQ(type->second, kJsonContentType) << url;
    }
    if (!expected) return;
    EXPECT_EQ(request.method(), expected->method) << url;
    EXPECT_EQ(url, expected->url);
    if (expected->body) {
        EXPECT_EQ(body, *expected->body) << url;
    }
}

cancellable_future<FakeTesselService::Result> FakeTesselService::sendRequest(std::shared_ptr<IZNHttpRequest> request) {
    const std::string body = readBody(*request);
    std::pair<Reply, optional<Expected>> next;
    std::size_t index = 0;
    bool confirming = false;
    cancellable_future<Result> future;
    {
        // Held across the send, so that the index is this request's.
        std::lock_guard<std::mutex> lock(mutex_);
        if (script_.empty() && subscriptionReply_ && isSubscriptionRequest(request->url().toString())) {
            next.first = Reply::respond(200, *subscriptionReply_);
            confirming = true;
        } else if (script_.empty()) {
            next.first = default_;
        } else {
            next = std::move(script_.front());
            script_.pop_front();
        }
        index = sentCount();
        future = ScriptedTransport::sendRequest(request);
        if (next.first.reply.kind == ScriptedTransport::Reply::Kind::Never) held_.push_back(index);
    }
    check(*request, body, next.second);
    answer(index, next.first);
    if (confirming) confirm(body);
    if (!next.first.raise) return future;
    return future.then([](const Result&) -> Result { throw std::runtime_error("transport broke"); });
}

bool FakeTesselService::completeHeld(Reply reply) {
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_.empty()) return false;
        index = held_.front();
        held_.pop_front();
    }
    answer(index, reply);
    return true;
}

void FakeTesselService::answer(std::size_t index, const Reply& reply) {
    if (reply.reply.kind == ScriptedTransport::Reply::Kind::Never) return;
    runLater(reply.delay, [weak = weak_from_this(), index, reply = reply.reply] {
        if (std::shared_ptr<FakeTesselService> self = weak.lock()) self->complete(index, reply);
    });
}

void FakeTesselService::runLater(std::chrono::milliseconds delay, std::function<void()> work) {
    std::shared_ptr<AbstractExecutor> executor = executor_.lock();
    if (!executor) return;
    if (delay.count() <= 0) {
        executor->post(std::move(work));
        return;
    }
    std::shared_ptr<Timer> timer = executor->createTimer().lock();
    if (!timer) return;
    timer->expiresFromNow(delay);
    timer->asyncWait([work = std::move(work), owner = executor_,
                      handle = std::weak_ptr<Timer>(timer)](const boost::system::error_code& error) {
        if (error) return;
        work();
        if (std::shared_ptr<AbstractExecutor> executor = owner.lock()) executor->removeTimer(handle);
    });
}

void FakeTesselService::setPushTarget(PushTarget target) {
    std::lock_guard<std::mutex> lock(mutex_);
    pushTarget_ = std::move(target);
}

void FakeTesselService::push(const std::string& messageType, std::string payload, std::chrono::milliseconds delay) {
    runLater(delay, [weak = weak_from_this(), messageType, payload = std::move(payload)] {
        std::shared_ptr<FakeTesselService> self = weak.lock();
        if (!self) return;
        PushTarget target;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            target = self->pushTarget_;
        }
        if (target) target(messageType, payload);
    });
}

void FakeTesselService::confirmSubscriptions(optional<std::string> replyBody) {
    std::lock_guard<std::mutex> lock(mutex_);
    subscriptionReply_ = std::move(replyBody);
}

void FakeTesselService::confirm(const std::string& requestBody) {
    const nlohmann::json body = nlohmann::json::parse(requestBody);
    std::vector<std::string> sids;
    for (const nlohmann::json& item : body.at("requests")) sids.push_back(item.at("object_sid").get<std::string>());
    const int64_t correlationId = body.at("correlation_id").get<int64_t>();
    const std::string message =
        body.at("action") == "establish"
            ? subscriptionMessage("subscription_established", correlationId, sids, R"("replay_status":"completed")")
            : subscriptionMessage("subscription_canceled", correlationId, sids);
    push(kEventMessageType, message, kConfirmationDelay);
}

std::string FakeTesselService::subscriptionReply(int64_t estimatedDeliveryMs, int64_t maxBatchSize,
                                                 int64_t ttlSeconds) {
    return nlohmann::json{{"estimated_delivery_in_ms", estimatedDeliveryMs},
                          {"max_batch_size", maxBatchSize},
                          {"ttl_in_s", ttlSeconds}}
        .dump();
}

std::string FakeTesselService::subscriptionMessage(const std::string& eventType, optional<int64_t> correlationId,
                                                   const std::vector<std::string>& sids,
                                                   const std::string& extraMembers) {
    nlohmann::json message = {{"event_type", eventType}, {"events", nlohmann::json::array()}};
    if (correlationId) message["correlation_id"] = *correlationId;
    for (const std::string& sid : sids) {
        nlohmann::json event = nlohmann::json::parse("{" + extraMembers + "}");
        event["object_sid"] = sid;
        message["events"].push_back(std::move(event));
    }
    return message.dump();
}

}  // namespace qrx::testing
