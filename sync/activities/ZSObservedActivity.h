#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/ZLLogLine.h"
#include "foundation/jsonInput.h"
#include "foundation/optional.h"
#include "sync/activities/activityRules.h"
#include "sync/activities/getJsonTimestamp.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "sync/core/ZSObjectMetadata.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

// The part every Tessel activity shares on top of the activity base: the weak
// observer of its family and the rules by which it is told. The observer is
// locked at each report; a gone observer is skipped and the result is the same.
template <typename Observer>
class ZSObservedActivity : public ZSCoreDataActivity {
protected:
    ZSObservedActivity(std::shared_ptr<IZSCoreDataActivityContext> context, std::shared_ptr<AbstractExecutor> executor,
                       std::weak_ptr<ZSRegistry> registry, std::weak_ptr<Observer> observer, int id, std::string name)
        : ZSCoreDataActivity(std::move(context), std::move(executor), std::move(registry), id, std::move(name)),
          observer_(std::move(observer)) {}

    void onError(const ZErrorInfo& error) override {
        const ZErrorInfo copy = error;
        if (std::shared_ptr<Observer> observer = observer_.lock()) observer->onErrorOccurred(getId(), copy);
    }

    // A result callback: whatever it throws is dropped, so that it cannot turn
    // an accepted reply into a retry.
    template <typename Call>
    void notifyResult(Call&& call) {
        std::shared_ptr<Observer> observer = observer_.lock();
        if (!observer) return;
        try {
            call(*observer);
        } catch (...) {
        }
    }

    // A callback whose exception the caller handles itself.
    template <typename Call>
    void notifyUnguarded(Call&& call) {
        if (std::shared_ptr<Observer> observer = observer_.lock()) call(*observer);
    }

    // Ends a crafting that threw: the failure goes to the observer, the
    // activity finishes and nothing is sent.
    std::shared_ptr<ZNHttpRequest> abortCrafting(const std::exception& error, const std::string& message,
                                                 std::string_view logPrefix = "aborted, exception: ") {
        log(LogLevel::Error) << logPrefix << error.what();
        onError(ZErrorInfo(0, activity_rules::kLocalFailureCode, message));
        notifyFinished();
        return nullptr;
    }

    // The reply was accepted but cannot be read.
    int reportUnreadable(const std::string& message) {
        onError(ZErrorInfo(0, activity_rules::kLocalFailureCode, message));
        return kFailure;
    }

    // The reply was accepted but cannot be read, and the activity ends as done:
    // the report is the outcome the entity's action waits for, so nothing the
    // observer throws may turn it into a retry.
    int finishUnreadable(const std::string& message) {
        try {
            onError(ZErrorInfo(0, activity_rules::kLocalFailureCode, message));
        } catch (...) {
        }
        return kSuccess;
    }

    // A request without a body; a crafting that throws fails with failure.
    std::shared_ptr<ZNHttpRequest> craftBodiless(int16_t method, const std::string& url, const std::string& failure) {
        try {
            ZNHttpHeaders headers;
            return createRequest(method, ZUri(url), {}, headers);
        } catch (const std::exception& error) {
            return abortCrafting(error, failure);
        }
    }

    // A metadata update: the ttl of metadata posted to url.
    std::shared_ptr<ZNHttpRequest> craftTtlUpdate(const std::string& url,
                                                  const std::shared_ptr<ZSObjectMetadata>& metadata,
                                                  const std::string& failure) {
        try {
            const ZUri address(url);
            const std::string body = buildTtlBody(activity_rules::ttlOf(metadata));
            ZNHttpHeaders headers;
            return createRequest(ZNHttpMethod::POST, address, body, headers);
        } catch (const std::exception& error) {
            return abortCrafting(error, failure);
        }
    }

    // The reply to a metadata update: its two dates go to report (observer,
    // date expires, date updated); a reply that cannot be read fails with the
    // parser's text.
    template <typename Report>
    int parseMetadataUpdate(const ZNHttpResponse& response, const std::string& body, Report&& report) {
        const int status = response.statusCode;
        if (isRetryStatus(status)) return kRetry;
        if (status != 200) return kFailure;
        return readReply(body, [&](const nlohmann::json& reply) {
            const optional<int64_t> dateExpires = getJsonTimestamp(reply, "date_expires");
            const optional<int64_t> dateUpdated = getJsonTimestamp(reply, "date_updated");
            notifyResult([&](Observer& observer) { report(observer, dateExpires, dateUpdated); });
        });
    }

    // Reads an accepted reply with read: a reply that cannot be read fails
    // with the parser's text, any other failure is retried.
    template <typename Read>
    int readReply(const std::string& body, Read&& read) {
        try {
            read(parseJsonInput(body));
            return kSuccess;
        } catch (const nlohmann::json::exception& error) {
            log(LogLevel::Warning) << "Failed to handle response: " << error.what();
            return reportUnreadable(error.what());
        } catch (const std::exception& error) {
            return retryAfter(error);
        }
    }

    // The reply to a removal: 200 or 204 is done and goes to report (observer).
    template <typename Report>
    int parseRemoval(const ZNHttpResponse& response, Report&& report) {
        const int status = response.statusCode;
        if (isRetryStatus(status)) return kRetry;
        if (status != 200 && status != 204) return kFailure;
        notifyResult(report);
        return kSuccess;
    }

    // A mutation the service refused for a stale revision: the observer starts
    // it again; should telling it throw, this attempt is retried instead.
    int mutationNeedsRetry() {
        try {
            notifyUnguarded([&](Observer& observer) { observer.onMutationNeedsRetry(getId()); });
        } catch (const std::exception& error) {
            return retryAfter(error);
        }
        return kSuccess;
    }

    int retryAfter(const std::exception& error) {
        log(LogLevel::Warning) << "Exception: " << error.what();
        return kRetry;
    }

    // The service address with the collection path; throws when the context is gone.
    ZUri serviceAddress(std::string_view collectionPath) {
        return activity_rules::serviceAddress(getConfiguration(), collectionPath);
    }

    static bool isRetryStatus(int status) { return status == 429 || status == 502 || status == 503 || status == 504; }

private:
    const std::weak_ptr<Observer> observer_;
};

}  // namespace qrx
