/*
 * Creates a stream with a POST to the streams path and announces it as opened. craftRequest sends
 * the unique name and ttl; parseResponse reads the new stream's description, gives its sid to the
 * registry and then tells the observer. A retry is possible only on a retry status, because after
 * a 201 a repeated POST is no longer harmless.
 */
#include "sync/activities/ZSStreamCreateActivity.h"

#include <exception>
#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/StreamDescription.h"
#include "sync/core/ZSRegistry.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSStreamCreateActivity::ZSStreamCreateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                               std::shared_ptr<AbstractExecutor> executor,
                                               std::weak_ptr<ZSRegistry> registry,
                                               std::weak_ptr<IZSStreamActivityObserver> observer, int id,
                                               optional<std::string> uniqueName,
                                               std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSStreamCreateActivity"),
      uniqueName_(std::move(uniqueName)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSStreamCreateActivity::craftRequest() {
    try {
        const ZUri address = serviceAddress(StreamDescription::kStreamsPath);
        const std::string body = buildCreateBody(uniqueName_, std::nullopt, std::nullopt, ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        // The observer gets this fixed text, while the exception's own text goes to the log.
        return abortCrafting(error, "Failed crafting stream create request");
    }
}

int ZSStreamCreateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    // Only 201 counts as created: a 200 gives kFailure, and a 503 has already given kRetry before
    // the body is looked at.
    if (status != 201) return kFailure;
    try {
        const StreamDescription stream = StreamDescription::read(parseJsonInput(body));
        // The registry learns the sid before the observer hears of the stream. A standard
        // exception from this call lands in the catch below, so the observer then gets an error
        // instead of onStreamOpened.
        if (std::shared_ptr<ZSRegistry> registry = this->registry().lock()) {
            registry->onEntityCreated(getId(), stream.sid);
        }
        notifyResult([&](IZSStreamActivityObserver& observer) {
            observer.onStreamOpened(getId(), stream.sid, uniqueName_, stream.url, stream.messagesUrl,
                                    stream.dateExpires);
        });
        return kSuccess;
    } catch (const std::exception& error) {
        // The stream exists once the service accepted it: whatever goes wrong
        // reading the reply, sending the request again would create another.
        log(LogLevel::Error) << "failed parsing response: " << error.what();
        // Yields kFailure for JSON errors and other standard exceptions alike; the open activity
        // can retry the latter because its GET creates nothing.
        return reportUnreadable("Failed parsing stream create response");
    }
}

}  // namespace qrx
