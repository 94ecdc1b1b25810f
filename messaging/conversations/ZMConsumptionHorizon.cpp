/*
 * Spaces the read reports of one conversation by a quiet interval. An add goes to the current
 * state: ready stores it and flushes at once, queue just stores it, and stopped answers it with
 * 101. A flush takes the pending report, sends it and enters the queue state for the interval. The
 * timed return to ready flushes again, so reports follow one another until an interval passes with
 * nothing stored. The pending report and the interval each have their own mutex, and callers are
 * answered through the results executor.
 */
#include "messaging/conversations/ZMConsumptionHorizon.h"

#include <utility>

#include "commands/ConsumptionReportCommand.h"
#include "commands/commandReplies.h"
#include "foundation/expected.h"
#include "foundation/stateNames.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "transport/plexwire/IClient.h"

namespace qrx {

namespace {
// What a caller whose report was never sent, because the horizon stopped, is answered.
constexpr int32_t kStoppedCode = 101;
}  // namespace

class ZMConsumptionHorizonStateReady : public ZMConsumptionHorizonState {
public:
    explicit ZMConsumptionHorizonStateReady(ZMConsumptionHorizon* horizon) : horizon_(horizon) {}
    void onEnter(int32_t previous) override {
        // Only the return from a quiet interval can bring reports collected by the queue state. If
        // none came, flush returns early and the machine stays ready, so the next add goes out at
        // once.
        if (previous == StateConsumptionStateQueue) horizon_->flush();
    }
    void add(int64_t index, ZMConsumptionHorizonInternal::Callback callback) override {
        horizon_->storeReport(index, std::move(callback));
        horizon_->flush();
    }

private:
    // A plain pointer, because the horizon holds the machine that holds this state; a shared
    // pointer here would close an ownership cycle.
    ZMConsumptionHorizon* const horizon_;
};

class ZMConsumptionHorizonStateQueue : public ZMConsumptionHorizonState {
public:
    explicit ZMConsumptionHorizonStateQueue(ZMConsumptionHorizon* horizon) : horizon_(horizon) {}
    void add(int64_t index, ZMConsumptionHorizonInternal::Callback callback) override {
        // No flush here: the ready state sends what is stored once the interval returns to it.
        horizon_->storeReport(index, std::move(callback));
    }

private:
    ZMConsumptionHorizon* const horizon_;
};

class ZMConsumptionHorizonStateStopped : public ZMConsumptionHorizonState {
public:
    explicit ZMConsumptionHorizonStateStopped(ZMConsumptionHorizon* horizon) : horizon_(horizon) {}
    void add(int64_t, ZMConsumptionHorizonInternal::Callback callback) override { horizon_->answerStopped(callback); }

private:
    ZMConsumptionHorizon* const horizon_;
};

// The machine is declared first in the class and so is initialised first. It reads the executor
// from results before that pointer is moved into results_; declaring results_ ahead of machine_
// would leave it a null pointer to read.
ZMConsumptionHorizon::ZMConsumptionHorizon(std::weak_ptr<ZMClientInternal> client, const ZUri& userChannelUri,
                                           std::string sid, std::shared_ptr<ZMResultsExecutor> results,
                                           std::shared_ptr<ZMHTTPRequesterInternal> requester)
    : machine_(std::make_shared<ZMStateMachineTimed<ZMConsumptionHorizonState>>(
          results ? results->executor() : std::weak_ptr<AbstractExecutor>(), "consumption")),
      client_(std::move(client)),
      userChannelUri_(userChannelUri),
      sid_(std::move(sid)),
      results_(std::move(results)),
      requester_(std::move(requester)) {
    machine_->addState(StateConsumptionStateReady, std::make_shared<ZMConsumptionHorizonStateReady>(this));
    machine_->addState(StateConsumptionStateQueue, std::make_shared<ZMConsumptionHorizonStateQueue>(this));
    machine_->addState(StateStopped, std::make_shared<ZMConsumptionHorizonStateStopped>(this));
    machine_->setState(StateConsumptionStateReady);
}

// Covers a horizon destroyed without deinitialize. After one, the pending report has normally been
// taken and this does nothing.
ZMConsumptionHorizon::~ZMConsumptionHorizon() { answerUnsent(); }

void ZMConsumptionHorizon::add(int64_t index, Callback callback) {
    vrtLog(LogLevel::Info) << "consumption: adding " << sid_ << "/" << index;
    auto current = machine_->lockCurrentState();
    if (current) current->add(index, std::move(callback));
}

void ZMConsumptionHorizon::setInterval(int64_t seconds) {
    vrtLog(LogLevel::Info) << "consumption: set interval: " << seconds;
    // The new value is read by the next flush; a quiet period already running keeps its length.
    if (seconds <= 0) return;
    std::lock_guard<std::mutex> lock(intervalMutex_);
    intervalSeconds_ = seconds;
}

void ZMConsumptionHorizon::deinitialize() {
    vrtLog(LogLevel::Info) << "consumption: deinitialize";
    // A plain transition makes the stopped state also the one a running quiet
    // period returns to.
    machine_->setState(StateStopped);
    // After the transition, so that a later add is answered by the stopped state instead of being
    // stored behind this sweep.
    answerUnsent();
    vrtLog(LogLevel::Info) << "consumption: deinitialized";
}

void ZMConsumptionHorizon::answerUnsent() {
    std::shared_ptr<ZMConsumptionReport> unsent;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        // Moving the report out under the lock gives it to one taker, either this or flush, so no
        // callback is answered twice. The answers are posted after the lock is released.
        unsent = std::move(pending_);
    }
    // Its callers would otherwise wait for ever.
    if (!unsent || !results_) return;
    for (const auto& callback : unsent->callbacks) {
        results_->postResultCode(callback, kStoppedCode, optional<int32_t>());
    }
}

void ZMConsumptionHorizon::answerStopped(const Callback& callback) {
    if (results_) results_->postResultCode(callback, kStoppedCode, optional<int32_t>());
}

void ZMConsumptionHorizon::storeReport(int64_t index, Callback callback) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    if (!pending_) pending_ = std::make_shared<ZMConsumptionReport>();
    // The latest index wins, not the highest: adds of 7 and then 6 in one interval send 6, and
    // both callers get that report's answer.
    pending_->lastReadIndex = index;
    pending_->callbacks.push_back(std::move(callback));
}

void ZMConsumptionHorizon::flush() {
    std::shared_ptr<ZMConsumptionReport> report;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        report = std::move(pending_);
    }
    if (!report) return;
    sendConsumptionReportCommand(std::move(report));
    int64_t seconds = 0;
    {
        std::lock_guard<std::mutex> lock(intervalMutex_);
        seconds = intervalSeconds_;
    }
    // The interval is in seconds and the machine takes thousandths, so the default 1 becomes 1000.
    // Entering the queue state from here starts the next quiet period even when this flush itself
    // came from the end of one.
    machine_->setStateTimed(StateConsumptionStateQueue, seconds * 1000);
}

void ZMConsumptionHorizon::sendConsumptionReportCommand(std::shared_ptr<ZMConsumptionReport> report) {
    auto client = client_.lock();
    if (!client) return;
    vrtLog(LogLevel::Info) << "consumption: sending last read index " << report->lastReadIndex << " for " << sid_;
    // Index 0 is a real position and is sent as 0; a negative one, such as the initial -1, becomes
    // an empty optional.
    const optional<int64_t> index =
        report->lastReadIndex >= 0 ? optional<int64_t>(report->lastReadIndex) : optional<int64_t>();
    ConsumptionReportCommand<UserConversationInfo> command(client->getExecutor(), userChannelUri_,
                                                           client->getCommandTimeout(), index);
    std::weak_ptr<IZNHttpTransport> transport = client->getTransport();
    // On the executor, out of the future's completion, like the timer's return.
    (void)command.execute(std::move(transport))
        .handoff(client->getExecutor(),
                 [weak = weak_from_this(), results = results_,
                  report = std::move(report)](const expected<ReportResult>& outcome) {
                     if (!outcome) return;
                     // The locked pointer keeps the horizon alive during the call. This path also
                     // updates the channel cache, which the one below leaves out.
                     if (auto self = weak.lock()) return self->onReportResult(outcome.value(), *report);
                     // The conversation's horizon went meanwhile: its callers still hear the outcome.
                     if (results) answerReport(*results, outcome.value(), *report);
                 });
}

void ZMConsumptionHorizon::onReportResult(const ReportResult& result, const ZMConsumptionReport& report) {
    if (!results_) return;
    if (result.isSuccessful() && result.value && requester_) {
        // Before the callers are answered, so the requester has been given the new count by the
        // time their answers are posted.
        requester_->updateChannelCache(result.value->sid, result.value->unreadMessagesCount);
    }
    answerReport(*results_, result, report);
}

void ZMConsumptionHorizon::answerReport(const ZMResultsExecutor& results, const ReportResult& result,
                                        const ZMConsumptionReport& report) {
    // A success without a value takes the error path too, since the count below is read through
    // that pointer.
    if (!result.isSuccessful() || !result.value) {
        for (const auto& callback : report.callbacks) results.postErrorResult(callback, result, optional<int32_t>());
        return;
    }
    for (const auto& callback : report.callbacks) {
        results.postResultCode(callback, 200, result.value->unreadMessagesCount);
    }
}

}  // namespace qrx
