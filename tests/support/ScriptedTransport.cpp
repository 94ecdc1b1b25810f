/*
 * Stands in for an HTTP transport: it records what was sent and answers from a queue of prepared
 * replies, or from a fallback when the queue is empty. sendRequest() pairs the record with a
 * pending entry that holds the promise, then passes the reply to deliver(), on an executor if one
 * is alive or else inline. A reply that never comes leaves the entry open for complete() to answer
 * later by index.
 */
#include "tests/support/ScriptedTransport.h"

#include <atomic>
#include <utility>

#include "foundation/SyncExecutor.h"

namespace qrx::testing {

// Shared with the cancel function and the posted delivery, which may outlive the transport.
struct ScriptedTransport::Pending {
    std::shared_ptr<IZNHttpRequest> request;
    promise<Result> reply{executors::Sync::instance()};
    // Set by the first delivery; later ones do nothing.
    std::atomic<bool> done{false};
    // A mark for tests to read; it does not stop the delivery.
    std::atomic<bool> cancelled{false};
};

ScriptedTransport::Reply ScriptedTransport::Reply::http(int statusCode, std::string body, std::string statusText,
                                                        ZNHttpHeaders headers) {
    Reply reply;
    reply.kind = Kind::Http;
    reply.statusCode = statusCode;
    reply.body = std::move(body);
    reply.statusText = std::move(statusText);
    reply.headers = std::move(headers);
    return reply;
}

ScriptedTransport::Reply ScriptedTransport::Reply::failure(int32_t code, std::string message, int32_t status) {
    Reply reply;
    reply.kind = Kind::Failure;
    // The arguments change places: status comes first in the error object, code first in this
    // function.
    reply.error = ZErrorInfo(status, code, std::move(message));
    return reply;
}

ScriptedTransport::Reply ScriptedTransport::Reply::never() { return Reply{}; }

ScriptedTransport::Reply& ScriptedTransport::Reply::then(std::function<void()> hook) {
    beforeDelivery = std::move(hook);
    return *this;
}

ScriptedTransport::ScriptedTransport(std::weak_ptr<AbstractExecutor> replyExecutor)
    : replyExecutor_(std::move(replyExecutor)) {}

// Requests still waiting break their promises here, as a transport that goes
// away with requests in flight would leave them.
ScriptedTransport::~ScriptedTransport() = default;

void ScriptedTransport::script(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(reply));
}

void ScriptedTransport::setFallback(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(reply);
}

cancellable_future<ScriptedTransport::Result> ScriptedTransport::sendRequest(std::shared_ptr<IZNHttpRequest> request) {
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    Sent record;
    record.request = request;
    record.method = request->method();
    record.url = request->url().toString();
    record.headers = request->headers();
    record.timeout = request->timeout();
    char buffer[256];
    // Reading in pieces of up to 256 bytes until 0 or a negative count consumes the request's
    // input stream; the recorded body is the copy to check.
    for (int n; (n = request->inputStream().read(buffer, sizeof buffer)) > 0;) record.body.append(buffer, n);
    if (auto* concrete = dynamic_cast<ZNHttpRequest*>(request.get())) {
        record.replyBufferSize = concrete->outputStream().payload()->size();
    }

    Reply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (script_.empty()) {
            // Copied, so the fallback can answer again, whereas a scripted reply is moved out and
            // used once.
            reply = fallback_;
        } else {
            reply = std::move(script_.front());
            script_.pop_front();
        }
        // Both lists grow under one lock, so an index means the same request in each; sent() and
        // complete() depend on it.
        sent_.push_back(std::move(record));
        pending_.push_back(pending);
        changed_.notify_all();
    }
    // Weak, so that the future's cancel function does not keep the promise alive once the
    // transport lets go of it.
    std::weak_ptr<Pending> weakPending = pending;
    cancellable_future<Result> future(pending->reply.getFuture(), [weakPending] {
        if (auto cancelled = weakPending.lock()) cancelled->cancelled = true;
    });

    if (reply.kind != Reply::Kind::Never) {
        if (auto executor = replyExecutor_.lock()) {
            executor->post([pending, reply] { deliver(pending, reply); });
        } else {
            // Without a living executor the reply is delivered before sendRequest() returns, so
            // the caller receives a future that is already completed.
            deliver(pending, reply);
        }
    }
    return future;
}

void ScriptedTransport::deliver(const std::shared_ptr<Pending>& pending, const Reply& reply) {
    // The atomic exchange lets one caller through when a scripted delivery and complete() meet on
    // the same request.
    if (pending->done.exchange(true)) return;
    if (reply.beforeDelivery) reply.beforeDelivery();
    // The body must be in the output stream before the promise is set, because continuations may
    // read it straight away.
    if (!reply.body.empty()) pending->request->outputStream().write(reply.body.data(), reply.body.size());
    // Outside the lock: the completion runs the caller's continuations, which may send again.
    if (reply.kind == Reply::Kind::Failure) {
        pending->reply.setValue(Result(reply.error));
    } else {
        pending->reply.setValue(
            Result(std::make_shared<IZNHttpResponse>(reply.statusCode, reply.statusText, reply.headers)));
    }
}

std::vector<ScriptedTransport::Sent> ScriptedTransport::sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Sent> records = sent_;
    // The stored record is made before any cancel can happen, so the flag is read from the pending
    // entry into the copy.
    for (size_t i = 0; i < records.size(); ++i) records[i].cancelled = pending_[i]->cancelled.load();
    return records;
}

size_t ScriptedTransport::sentCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_.size();
}

size_t ScriptedTransport::lastIndexOf(const IZNHttpRequest& request) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches backwards, so a request object sent twice gives its later index. The count of sent
    // requests means not found.
    for (size_t i = sent_.size(); i-- > 0;) {
        if (sent_[i].request.get() == &request) return i;
    }
    return sent_.size();
}

bool ScriptedTransport::waitForSent(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sent_.size() >= count; });
}

bool ScriptedTransport::complete(size_t index, const Reply& reply) {
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= pending_.size() || pending_[index]->done.load()) return false;
        // Copies the shared pointer under the lock and delivers after releasing it: a continuation
        // that sends again would otherwise block on the same mutex.
        pending = pending_[index];
    }
    deliver(pending, reply);
    return true;
}

}  // namespace qrx::testing
