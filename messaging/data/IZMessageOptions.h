#pragma once

#include <list>
#include <string>

#include "foundation/optional.h"

namespace qrx {

// What a new message is sent with.
class IZMessageOptions {
public:
    virtual std::string getBody() const = 0;
    virtual optional<std::string> getSubject() const = 0;
    // JSON text; empty when the message has none.
    virtual std::string getAttributes() const = 0;
    virtual std::list<std::string> getMediaSids() const = 0;
    virtual optional<std::string> getContentSid() const = 0;
    // JSON text.
    virtual optional<std::string> getContentVariables() const = 0;
    virtual ~IZMessageOptions() = default;
};

}  // namespace qrx
