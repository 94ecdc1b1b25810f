/*
 * Posts a new ttl to a stream's url and reports the expiry date that results. The shared helpers
 * do the work: craftTtlUpdate builds the body, and parseMetadataUpdate sorts the status, reads the
 * dates and calls back.
 */
#include "sync/activities/ZSStreamMetadataUpdateActivity.h"

#include <utility>

namespace qrx {

ZSStreamMetadataUpdateActivity::ZSStreamMetadataUpdateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                               std::shared_ptr<AbstractExecutor> executor,
                                                               std::weak_ptr<ZSRegistry> registry,
                                                               std::weak_ptr<IZSStreamActivityObserver> observer,
                                                               int id, std::string url,
                                                               std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSStreamMetadataUpdateActivity"),
      url_(std::move(url)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSStreamMetadataUpdateActivity::craftRequest() {
    return craftTtlUpdate(url_, metadata_, "Failed crafting stream update metadata request");
}

int ZSStreamMetadataUpdateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    // On a 200, a JSON error fails with the parser's text, while another standard exception is
    // retried.
    return parseMetadataUpdate(
        *response, body, [&](IZSStreamActivityObserver& observer, optional<int64_t> dateExpires, optional<int64_t>) {
            // The helper also supplies the update date, left unnamed above because this callback
            // takes only the expiry, which is empty when the optional holds no value.
            observer.onMetadataUpdated(getId(), dateExpires);
        });
}

}  // namespace qrx
