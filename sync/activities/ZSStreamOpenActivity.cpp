/*
 * Looks up an existing stream by its identifier with a GET. craftRequest appends the identifier to
 * the streams path; parseResponse reads the description and the unique name, gives the sid to the
 * registry and then tells the observer. It ends in the same onStreamOpened callback as a creation,
 * so the observer handles both alike.
 */
#include "sync/activities/ZSStreamOpenActivity.h"

#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/StreamDescription.h"
#include "sync/core/ZSRegistry.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

ZSStreamOpenActivity::ZSStreamOpenActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                           std::shared_ptr<AbstractExecutor> executor,
                                           std::weak_ptr<ZSRegistry> registry,
                                           std::weak_ptr<IZSStreamActivityObserver> observer, int id,
                                           std::string sidOrUniqueName)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSStreamOpenActivity"),
      id_(std::move(sidOrUniqueName)) {}

std::shared_ptr<ZNHttpRequest> ZSStreamOpenActivity::craftRequest() {
    try {
        ZUri address = serviceAddress(StreamDescription::kStreamsPath);
        address.appendPathSegment(id_);
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::GET, address, {}, headers);
    } catch (const std::exception& error) {
        // Passes the exception's own text to the observer, for instance when the context is gone
        // and serviceAddress throws.
        return abortCrafting(error, error.what());
    }
}

int ZSStreamOpenActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status != 200) return kFailure;
    try {
        const nlohmann::json reply = parseJsonInput(body);
        const StreamDescription stream = StreamDescription::read(reply);
        // Taken from the reply, since the caller may have asked by sid; it is read before the
        // registry call, so a failure here leaves the registry untold.
        const optional<std::string> uniqueName = optionalString(reply, "unique_name");
        if (std::shared_ptr<ZSRegistry> registry = this->registry().lock()) {
            registry->onEntityOpened(getId(), stream.sid);
        }
        notifyResult([&](IZSStreamActivityObserver& observer) {
            observer.onStreamOpened(getId(), stream.sid, uniqueName, stream.url, stream.messagesUrl,
                                    stream.dateExpires);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception&) {
        // Unreadable JSON is not asked for again. The order of the catches matters, as the broader
        // one below would turn this case into a retry.
        return reportUnreadable("Failed parsing stream open response");
    } catch (const std::exception& error) {
        return retryAfter(error);
    }
}

}  // namespace qrx
