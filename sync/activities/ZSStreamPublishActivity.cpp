/*
 * Publishes one message by POST and passes the outcome to the observer together with the caller's
 * promise. craftRequest builds the request, and parseResponse reads the reply and reports the new
 * sid. Success, failure and cancellation compete for one atomic claim, so a late second outcome
 * cannot produce a second report. The destructor makes a last attempt to resolve the promise.
 */
#include "sync/activities/ZSStreamPublishActivity.h"

#include <exception>
#include <utility>

#include "foundation/jsonInput.h"
#include "transport/http/ZNHttpMethod.h"
#include "transport/http/errorCodes.h"

namespace qrx {

using namespace activity_rules;

ZSStreamPublishActivity::ZSStreamPublishActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                 std::shared_ptr<AbstractExecutor> executor,
                                                 std::weak_ptr<ZSRegistry> registry,
                                                 std::weak_ptr<IZSStreamActivityObserver> observer, int id,
                                                 std::string messagesUrl, nlohmann::json data, PublishPromise promise)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSStreamPublishActivity"),
      messagesUrl_(std::move(messagesUrl)),
      data_(std::move(data)),
      promise_(std::move(promise)) {}

ZSStreamPublishActivity::~ZSStreamPublishActivity() {
    // Also the end of a publish whose report found its observer gone: the
    // caller still gets a result.
    failCancelled();
}

std::shared_ptr<ZNHttpRequest> ZSStreamPublishActivity::craftRequest() {
    try {
        // Parsed inside the try, so a malformed URL ends in abortCrafting like any other crafting
        // failure.
        const ZUri address(messagesUrl_);
        const std::string body = buildDataTtlBody(data_, std::nullopt);
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting message publication request");
    }
}

int ZSStreamPublishActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    // Tested before the claim is taken, so a later attempt can still make the report.
    if (isRetryStatus(status)) return kRetry;
    if (status != 201) return kFailure;
    try {
        // The sid is read before claiming: a reply without it throws while the report is still
        // free for the failure.
        const std::string sid = requiredString(parseJsonInput(body), "sid");
        if (claimReport()) {
            notifyResult([&](IZSStreamActivityObserver& observer) {
                observer.onMessagePublished(getId(), sid, data_, promise_);
            });
        }
        // Success even when the claim was lost, because the service did accept the message.
        return kSuccess;
    } catch (const std::exception&) {
        // The message is published once the service accepted it: sending it
        // again would publish it twice.
        return reportUnreadable("Failed parsing message publication response");
    }
}

void ZSStreamPublishActivity::onError(const ZErrorInfo& error) {
    const ZErrorInfo copy = error;
    if (!claimReport()) {
        log(LogLevel::Debug) << "already reported, dropping " << toString(copy);
        return;
    }
    notifyResult([&](IZSStreamActivityObserver& observer) { observer.onOutOfBandError(promise_, copy); });
}

void ZSStreamPublishActivity::retrierFailed(const ZErrorInfo& error) {
    // A cancel reports nothing to the observer, but the caller must not wait forever.
    if (error.code == error_codes::kCancelled && claimReport()) failCancelled();
    // The claim above comes first: should the base class pass the cancel on to onError, it is
    // dropped there.
    ZSObservedActivity::retrierFailed(error);
}

// exchange sets the flag and returns its old value in one step. The first caller gets false back
// and wins; the next gets true and loses, even on another thread.
bool ZSStreamPublishActivity::claimReport() { return !reported_.exchange(true); }

// Runs from the destructor, so no exception may leave it. It does not look at reported_ but relies
// on setValue throwing when a result is already there.
void ZSStreamPublishActivity::failCancelled() noexcept {
    try {
        promise_.setValue(ZSOperationResult<std::string>::fromError(
            ZErrorInfo(0, error_codes::kCancelled, error_codes::kCancelledMessage)));
    } catch (...) {
        // Resolved already (or moved out by the observer): the first result stands.
    }
}

}  // namespace qrx
