#pragma once

#include "commands/BaseMutateCommand.h"
#include "transport/http/ZOperationResult.h"

namespace qrx {

// A DELETE with the mutation identifier and no body; its success carries the
// reply's 2xx status and status text.
class BaseDeleteCommand : public BaseMutateCommand {
public:
    using BaseMutateCommand::BaseMutateCommand;

    std::shared_ptr<ZNHttpRequest> createRequest() const override;

    cancellable_future<ZOperationResult<void>> execute(std::weak_ptr<IZNHttpTransport> transport) const;

    // The delete reply check; the body of a 2xx reply is not read.
    static ZOperationResult<void> checkReply(const std::string& name, const CommandRetrier::Result& result);
};

}  // namespace qrx
