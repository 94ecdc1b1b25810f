#include "tests/support/FakeTesselService.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "foundation/Timer.h"
#include "foundation/future.h"

namespace qrx::testing {

namespace {
const char kRequestIdHeader[] = "Zelkor-Request-Id";
const char kJsonContentType[] = "application/json; charset=utf-8";
}  // namespace

struct FakeTesselService::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::deque<std::pair<Reply, optional<Expected>>> script;
    Reply defaultReply = Reply::never();
    optional<ZErrorInfo> lastError;
    std::vector<Received> received;
    std::deque<std::pair<std::shared_ptr<promise<Result>>, std::shared_ptr<IZNHttpRequest>>> held;
    std::size_t cancels = 0;
};

FakeTesselService::Reply FakeTesselService::Reply::respond(int status, std::string body, ZNHttpHeaders headers) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

FakeTesselService::Reply FakeTesselService::Reply::fail(ZErrorInfo error) {
    Reply reply;
    reply.kind = Kind::Fail;
    reply.failure = std::move(error);
    return reply;
}

FakeTesselService::Reply FakeTesselService::Reply::raise() {
    Reply reply;
    reply.kind = Kind::Raise;
    return reply;
}

FakeTesselService::Reply FakeTesselService::Reply::never() {
    Reply reply;
    reply.kind = Kind::Never;
    return reply;
}

FakeTesselService::Reply FakeTesselService::Reply::after(std::chrono::milliseconds wait) const {
    Reply reply = *this;
    reply.delay = wait;
    return reply;
}

FakeTesselService::FakeTesselService(std::weak_ptr<AbstractExecutor> executor)
    : executor_(std::move(executor)), shared_(std::make_shared<Shared>()) {}

FakeTesselService::~FakeTesselService() {
    std::deque<std::pair<std::shared_ptr<promise<Result>>, std::shared_ptr<IZNHttpRequest>>> held;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        held.swap(shared_->held);
    }
    // Dropped here, outside the lock: each breaks its future.
}

void FakeTesselService::enqueue(Reply reply, optional<Expected> expected) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->script.emplace_back(std::move(reply), std::move(expected));
}

void FakeTesselService::setDefaultReply(Reply reply) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->defaultReply = std::move(reply);
}

void FakeTesselService::setLastError(optional<ZErrorInfo> error) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->lastError = std::move(error);
}

optional<ZErrorInfo> FakeTesselService::getLastError() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->lastError;
}

std::vector<FakeTesselService::Received> FakeTesselService::received() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->received;
}

std::size_t FakeTesselService::cancelCount() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->cancels;
}

bool FakeTesselService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->arrived.wait_for(lock, timeout, [&] { return shared_->received.size() >= count; });
}

void FakeTesselService::check(const Received& request, const optional<Expected>& expected) const {
    static const std::regex kRequestId("RQ[0-9a-f]{32}");
    auto ids = request.headers.equal_range(kRequestIdHeader);
    if (ids.first == ids.second) ADD_FAILURE() << "request to " << request.url << " has no " << kRequestIdHeader;
    for (auto it = ids.first; it != ids.second; ++it) {
        EXPECT_TRUE(std::regex_match(it->second, kRequestId)) << "request identifier " << it->second;
    }
    auto type = request.headers.find("Content-Type");
    if (type == request.headers.end()) {
        ADD_FAILURE() << "request to " << request.url << " has no Content-Type";
    } else {
        EXPECT_EQ(type->second, kJsonContentType);
    }
    if (!expected) return;
    EXPECT_EQ(request.method, expected->method) << request.url;
    EXPECT_EQ(request.url, expected->url);
    if (expected->body) {
        EXPECT_EQ(request.body, *expected->body) << request.url;
    }
}

cancellable_future<FakeTesselService::Result> FakeTesselService::sendRequest(std::shared_ptr<IZNHttpRequest> request) {
    Received arrival{request->method(), request->url().toString(), request->headers(), {}};
    IZNIStream& input = request->inputStream();
    std::string chunk(256, '\0');
    for (int n; (n = input.read(chunk.data(), static_cast<int>(chunk.size()))) > 0;) arrival.body.append(chunk.data(), n);

    std::pair<Reply, optional<Expected>> next;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->script.empty()) {
            next.first = shared_->defaultReply;
        } else {
            next = std::move(shared_->script.front());
            shared_->script.pop_front();
        }
    }
    check(arrival, next.second);

    auto producer = std::make_shared<promise<Result>>(executor_);
    cancellable_future<Result> reply(producer->getFuture(), [weak = std::weak_ptr<Shared>(shared_)] {
        if (std::shared_ptr<Shared> shared = weak.lock()) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->cancels;
        }
    });
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->received.push_back(std::move(arrival));
        if (next.first.kind == Reply::Kind::Never) shared_->held.emplace_back(producer, request);
    }
    shared_->arrived.notify_all();
    if (next.first.kind == Reply::Kind::Never) return reply;

    answer(std::move(producer), std::move(request), std::move(next.first));
    return reply;
}

bool FakeTesselService::completeHeld(Reply reply) {
    std::pair<std::shared_ptr<promise<Result>>, std::shared_ptr<IZNHttpRequest>> waiting;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->held.empty()) return false;
        waiting = std::move(shared_->held.front());
        shared_->held.pop_front();
    }
    answer(std::move(waiting.first), std::move(waiting.second), std::move(reply));
    return true;
}

void FakeTesselService::answer(std::shared_ptr<promise<Result>> producer, std::shared_ptr<IZNHttpRequest> request,
                               Reply reply) {
    const std::chrono::milliseconds delay = reply.delay;
    auto complete = [producer = std::move(producer), request = std::move(request), reply = std::move(reply)] {
        switch (reply.kind) {
            case Reply::Kind::Respond:
                request->outputStream().write(reply.body.data(), reply.body.size());
                producer->setValue(Result(std::make_shared<IZNHttpResponse>(reply.status, "", reply.headers)));
                break;
            case Reply::Kind::Fail:
                producer->setValue(Result(reply.failure));
                break;
            case Reply::Kind::Raise:
                producer->setException(std::make_exception_ptr(std::runtime_error("transport broke")));
                break;
            case Reply::Kind::Never:
                break;
        }
    };
    std::shared_ptr<AbstractExecutor> executor = executor_.lock();
    if (!executor) return;
    if (delay.count() <= 0) {
        executor->post(std::move(complete));
        return;
    }
    std::shared_ptr<Timer> timer = executor->createTimer().lock();
    if (!timer) return;
    timer->expiresFromNow(delay);
    timer->asyncWait([complete = std::move(complete), owner = executor_, handle = std::weak_ptr<Timer>(timer)](
                         const boost::system::error_code& error) {
        if (error) return;
        complete();
        if (std::shared_ptr<AbstractExecutor> executor = owner.lock()) executor->removeTimer(handle);
    });
}

}  // namespace qrx::testing
