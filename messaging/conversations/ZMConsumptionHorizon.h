#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/UserConversationInfo.h"
#include "foundation/ZMState.h"
#include "foundation/ZMStateMachineTimed.h"
#include "foundation/ZUri.h"
#include "messaging/conversations/ZMConsumptionHorizonInternal.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

class ZMClientInternal;
class ZMHTTPRequesterInternal;
class ZMResultsExecutor;

// The read position waiting to be sent and everyone waiting for its answer.
class ZMConsumptionReport : public std::enable_shared_from_this<ZMConsumptionReport> {
public:
    std::vector<ZMConsumptionHorizonInternal::Callback> callbacks;  // in order of arrival
    int64_t lastReadIndex = -1;
};

class ZMConsumptionHorizon;

class ZMConsumptionHorizonState : public ZMState {
public:
    virtual void add(int64_t index, ZMConsumptionHorizonInternal::Callback callback) = 0;
};

// Reports the read position to the service without flooding it: the first
// report goes out at once, and what is asked for during the quiet interval
// after it is merged into one report, sent when the interval ends with the
// latest index, whose answer reaches every caller.
class ZMConsumptionHorizon : public ZMConsumptionHorizonInternal,
                             public std::enable_shared_from_this<ZMConsumptionHorizon> {
public:
    using ReportResult = ZOperationResult<std::shared_ptr<UserConversationInfo>>;

    ZMConsumptionHorizon(std::weak_ptr<ZMClientInternal> client, const ZUri& userChannelUri, std::string sid,
                         std::shared_ptr<ZMResultsExecutor> results,
                         std::shared_ptr<ZMHTTPRequesterInternal> requester);
    ~ZMConsumptionHorizon() override;

    ZMConsumptionHorizon(const ZMConsumptionHorizon&) = delete;
    ZMConsumptionHorizon& operator=(const ZMConsumptionHorizon&) = delete;

    void add(int64_t index, Callback callback) override;
    void setInterval(int64_t seconds) override;
    void deinitialize() override;

    int32_t currentState() const { return machine_->currentState(); }

private:
    friend class ZMConsumptionHorizonStateReady;
    friend class ZMConsumptionHorizonStateQueue;
    friend class ZMConsumptionHorizonStateStopped;

    // The report that will not be sent any more: its callers get 101.
    void answerUnsent();
    void storeReport(int64_t index, Callback callback);
    void flush();
    void sendConsumptionReportCommand(std::shared_ptr<ZMConsumptionReport> report);
    void onReportResult(const ReportResult& result, const ZMConsumptionReport& report);
    // The report's callers hear its result.
    static void answerReport(const ZMResultsExecutor& results, const ReportResult& result,
                             const ZMConsumptionReport& report);
    // A report asked for once the horizon stopped is never sent: 101.
    void answerStopped(const Callback& callback);

    const std::shared_ptr<ZMStateMachineTimed<ZMConsumptionHorizonState>> machine_;
    const std::weak_ptr<ZMClientInternal> client_;
    const ZUri userChannelUri_;
    const std::string sid_;
    const std::shared_ptr<ZMResultsExecutor> results_;
    const std::shared_ptr<ZMHTTPRequesterInternal> requester_;
    std::mutex intervalMutex_;
    int64_t intervalSeconds_ = 1;
    std::mutex reportMutex_;
    std::shared_ptr<ZMConsumptionReport> pending_;
};

}  // namespace qrx
