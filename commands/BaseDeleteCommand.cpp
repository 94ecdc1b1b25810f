/*
 * Sends a DELETE that carries the mutation identifier and reduces the retrier's final result to a
 * success without a value or an error.
 */
#include "commands/BaseDeleteCommand.h"

#include "commands/parseCommandResult.h"
#include "foundation/constants.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

std::shared_ptr<ZNHttpRequest> BaseDeleteCommand::createRequest() const {
    return makeHttpRequest(url, ZNHttpMethod::DELETE, ZNHttpHeaders{{messaging::kMutationIdHeader, mutationId}},
                           timeout, nullptr);
}

cancellable_future<ZOperationResult<void>> BaseDeleteCommand::execute(std::weak_ptr<IZNHttpTransport> transport) const {
    // The name is copied into the step because the command may be gone when the reply comes.
    return sendCommand(std::move(transport)).then([name = name](const CommandRetrier::Result& result) {
        return checkReply(name, result);
    });
}

ZOperationResult<void> BaseDeleteCommand::checkReply(const std::string& name, const CommandRetrier::Result& result) {
    if (optional<ZErrorInfo> failure = details::checkCommandReply(name, result)) {
        return ZOperationResult<void>(std::move(*failure));
    }
    // result.value is dereferenced unchecked, so this must stay behind the failure check above; a
    // 204 reply yields code 204 and its status text.
    return ZOperationResult<void>(ZErrorInfo(result.value->statusCode, 0, result.value->status));
}

}  // namespace qrx
