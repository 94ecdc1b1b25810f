#include "sync/activities/ZSDocumentCreateActivity.h"

#include <exception>
#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/DocumentRevision.h"
#include "sync/core/ZSRegistry.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSDocumentCreateActivity::ZSDocumentCreateActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                   std::shared_ptr<AbstractExecutor> executor,
                                                   std::weak_ptr<ZSRegistry> registry,
                                                   std::weak_ptr<IZSDocumentActivityObserver> observer, int id,
                                                   nlohmann::json data, optional<std::string> uniqueName,
                                                   optional<std::string> purpose,
                                                   std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSDocumentCreateActivity"),
      data_(std::move(data)),
      uniqueName_(std::move(uniqueName)),
      purpose_(std::move(purpose)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSDocumentCreateActivity::craftRequest() {
    try {
        const ZUri address = serviceAddress(kDocumentsPath);
        const std::string body = buildCreateBody(uniqueName_, purpose_, data_, ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting document create request");
    }
}

int ZSDocumentCreateActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 201) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const std::string sid = requiredString(reply, "sid");
        const std::string url = requiredString(reply, "url");
        const DocumentRevision state = DocumentRevision::read(reply);
        if (std::shared_ptr<ZSRegistry> registry = this->registry().lock()) registry->onEntityCreated(getId(), sid);
        notifyResult([&](IZSDocumentActivityObserver& observer) {
            observer.onDocumentOpened(getId(), sid, uniqueName_, url, state.revision, state.lastEventId,
                                      state.dateExpires, state.dateUpdated, data_);
        });
        return kSuccess;
    } catch (const std::exception& error) {
        // The document exists once the service accepted it: whatever goes wrong
        // reading the reply, sending the request again would create another.
        log(LogLevel::Error) << "failed parsing response: " << error.what();
        return reportUnreadable("Failed parsing document create response");
    }
}

}  // namespace qrx
