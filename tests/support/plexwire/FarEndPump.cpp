#include "tests/support/plexwire/FarEndPump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>

#include <nlohmann/json.hpp>

#include "tests/support/tessel/plexwireFrames.h"
#include "tests/support/tessel/runLater.h"

namespace qrx::testing {
namespace {

using nlohmann::json;

// How often the thread looks up from an empty queue to see whether to stop.
constexpr std::chrono::milliseconds kPoll{50};

// The Java future's failure for a transport failure of the library's codes.
json javaFailure(const TesselFailure& failure) {
    // Held as json because some codes map to a name and others to a number: code 3 gives
    // "Timeout", code 6 gives 8, and an unlisted code such as 9 gives 12. The original code still
    // travels in "code".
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
            // The callback re-enters this function, so the late answer's own kind and delay apply.
            // Meanwhile `deliver` stays empty and the code below only flushes.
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
    // The reply must precede the flush, or the client would see pushes caused by its request
    // before the answer.
    auto finish = [deliver, service] {
        if (deliver) deliver();
        service->flush();
    };
    // If runAfter returns false, the answer goes out at once on this thread instead of being lost.
    if (answer.delay.count() <= 0 || !runAfter(executor, answer.delay, finish)) finish();
}

}  // namespace

FarEndPump::FarEndPump(FarEnd farEnd, std::shared_ptr<SimulatedService> service, std::weak_ptr<AbstractExecutor> executor)
    : farEnd_(std::move(farEnd)), service_(std::move(service)), executor_(std::move(executor)) {
    // The callbacks capture this copy, not `this`.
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
    // The loop sees the flag after at most one 50 ms poll plus the request in hand.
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
        // A timeout of zero or less keeps what the frame gave.
        if (sent->timeout > 0) request->timeout = std::chrono::milliseconds(sent->timeout);
        answerRequest(farEnd_, service_, executor_, *sent, service_->handle(*request));
    }
}

optional<TesselRequest> FarEndPump::requestOf(const std::vector<char>& frame) {
    optional<plexwire_frames::FramedRequest> framed = plexwire_frames::readRequest(frame);
    if (!framed) return std::nullopt;
    return std::move(framed->request);
}

std::vector<char> FarEndPump::replyFrame(const std::string& requestId, const TesselReply& reply) {
    return plexwire_frames::replyFrame(requestId, reply);
}

}  // namespace qrx::testing
