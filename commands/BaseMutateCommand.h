#pragma once

#include <string>

#include "commands/BaseCommand.h"

namespace qrx {

// A command that changes state on the service. Every transmission of it
// carries the same mutation identifier, by which the service recognises a
// repeated mutation.
class BaseMutateCommand : public BaseCommand {
public:
    BaseMutateCommand(std::weak_ptr<AbstractExecutor> executor, const std::string& name, const ZUri& url,
                      std::chrono::milliseconds timeout);

    const std::string& getMutationId() const { return mutationId; }

protected:
    std::string mutationId;  // a random version-4 UUID, made once
};

}  // namespace qrx
