#pragma once

#include <string>

#include "messaging/data/IZMCollection.h"

namespace qrx {

// The messages of one conversation.
class IZMessages : public IZMCollection {
public:
    // The unique name of the messages' sync list; set before initialize.
    virtual void setListName(const std::string& name) = 0;
};

}  // namespace qrx
