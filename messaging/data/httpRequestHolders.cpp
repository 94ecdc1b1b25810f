/*
 * Turns the JSON body of a finished read into the value one waiting caller asked for, then posts
 * that caller's callback.
 */
#include "messaging/data/httpRequestHolders.h"

#include "messaging/data/ZMChannelDescriptor.h"

namespace qrx {

void ZMHTTPIntAttributeRequest::complete(const IZMResult& result, const std::shared_ptr<ZMJson>& body,
                                         const ZMResultsExecutor& results) {
    // A null body gives an empty optional, which differs from an attribute that is present and 0.
    results.postResultCopy(callback_, result, body ? body->getOptionalInt(attribute_) : optional<int32_t>());
}

void ZMHTTPListEntryRequest::complete(const IZMResult& result, const std::shared_ptr<ZMJson>& body,
                                      const ZMResultsExecutor& results) {
    std::shared_ptr<IZMChannelDescriptor> channel;
    // Without a body the pointer stays null, and the callback is still posted so that the caller
    // learns the result.
    if (body) channel = std::make_shared<ZMChannelDescriptor>(body, std::string());
    results.postResultCopy(callback_, result, channel);
}

}  // namespace qrx
