/*
 * Passes activities on to a scheduler it creates itself, numbers them, and turns error replies
 * into ZErrorInfo records. Scheduling and shutdown are left entirely to the scheduler. The error
 * decoding uses no service state, so activities call it directly on a failed or retryable reply.
 */
#include "sync/core/ZSCoreDataService.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "foundation/ZLLogLine.h"
#include "foundation/jsonInput.h"
#include "sync/core/ZSActivityScheduler.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "sync/core/ZSRegistry.h"
#include "transport/http/errorCodes.h"

namespace qrx {

// Members are initialised in declaration order, so serviceProvider_ has to stay declared before
// scheduler_: it copies the parameter that scheduler_ then moves from.
ZSCoreDataService::ZSCoreDataService(std::shared_ptr<IZSServiceProvider> serviceProvider,
                                     std::shared_ptr<ZSRegistry> registry)
    : ZLLoggable(logmodule::kTessel, "CoreDataService"),
      serviceProvider_(serviceProvider),
      registry_(std::move(registry)),
      scheduler_(std::make_shared<ZSActivityScheduler>(std::move(serviceProvider))) {
    log(LogLevel::Info) << "constructed";
}

ZSCoreDataService::~ZSCoreDataService() {
    log(LogLevel::Info) << "destructed";
    // The scheduler is released first because it was built on the service provider. This drops
    // only the service's own references and does not call shutdown.
    scheduler_.reset();
    registry_.reset();
    serviceProvider_.reset();
}

void ZSCoreDataService::execute(std::shared_ptr<ZSCoreDataActivity> activity) {
    scheduler_->schedule(std::move(activity));
}

int ZSCoreDataService::shutdown(int timeoutMs) { return scheduler_->shutdown(timeoutMs); }

std::shared_ptr<ZSRegistry> ZSCoreDataService::getRegistry() { return registry_; }

std::shared_ptr<ZSActivityScheduler> ZSCoreDataService::getScheduler() { return scheduler_; }

// fetch_add returns the value before the increment, so a counter at 4 gives 5. The single atomic
// step keeps concurrent callers from getting the same identifier.
int ZSCoreDataService::nextActivityId() { return activityCounter_.fetch_add(1) + 1; }

std::weak_ptr<AbstractExecutor> ZSCoreDataService::getExecutor() { return serviceProvider_->getExecutor(); }

ZErrorInfo ZSCoreDataService::parseServerError(const std::shared_ptr<ZNHttpResponse>& response) {
    const int status = response ? response->statusCode : 0;
    // This record stands when there is no payload or it cannot be read; a null response counts as
    // status 0.
    ZErrorInfo error(status, 0, statusMessage(status));
    if (response && response->payload) {
        try {
            const IZNPayload& payload = *response->payload;
            const std::string text =
                payload.size() == 0 ? std::string() : std::string(payload.data(), payload.size());
            const nlohmann::json body = parseJsonInput(text);
            // at() throws when a member is missing, and error is assigned only once both have been
            // read, so a half-read body changes nothing. A 409 with {"code":7,"message":"taken"}
            // gives status 409, code 7 and "taken".
            const auto code = jsonInteger<int32_t>(body.at("code"));
            error = ZErrorInfo(status, code, body.at("message").get<std::string>());
        } catch (const std::exception& failure) {
            ZLLogLine(logmodule::kTessel, "CoreDataService", LogLevel::Warning)
                << "Failed to parse server answer: " << failure.what();
        }
    }
    // A reply outside 2xx must give a failing record; with status 0 (a reply
    // that carried none) code 0 would pass as success.
    if ((status < 200 || status > 299) && error.code == 0) {
        // A 503 without a usable body gets code 503 and keeps its status text. A 500 whose body
        // says code 0 gets code 500 but keeps the body's message. A 204 without payload stays at
        // 0.
        error.code = status != 0 ? status : error_codes::kTransportFailed;
    }
    return error;
}

// Fallback texts, used when the reply's own message could not be read.
std::string ZSCoreDataService::statusMessage(int status) {
    switch (status) {
        case 400:
            return "Malformed request, data or parameters are invalid";
        case 401:
            return "Provided grant token is not authentic or has expired";
        case 403:
            return "Access to resource with provided grant token is forbidden";
        case 404:
            return "Requested resource was not found";
        case 409:
            return "Resource with given name or index exists already";
        case 412:
            return "Precondition failed, optimistic concurrency error";
        case 413:
            return "Supplied payload size is too large to fit the storage";
        case 429:
            return "Request was rate limited due to too many requests. User must back off and retry later";
        case 502:
            return "Tessel service is temporarily unavailable due to bad gateway";
        case 503:
            return "Tessel service is temporarily unavailable";
        case 504:
            return "Tessel service is temporarily unavailable due to gateway timeout";
        default:
            return "Unknown service error";
    }
}

}  // namespace qrx
