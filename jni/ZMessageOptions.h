#pragma once

#include <list>
#include <string>

#include "foundation/optional.h"
#include "messaging/data/IZMessageOptions.h"

namespace qrx {

// The Java options of a send: texts empty and optionals absent unless given.
class ZMessageOptions : public IZMessageOptions {
public:
    std::string getBody() const override { return body; }
    optional<std::string> getSubject() const override { return subject; }
    std::string getAttributes() const override { return attributes; }
    std::list<std::string> getMediaSids() const override { return mediaSids; }
    optional<std::string> getContentSid() const override { return contentSid; }
    optional<std::string> getContentVariables() const override { return contentVariables; }

    std::string body;
    optional<std::string> subject;
    // JSON text.
    std::string attributes;
    std::list<std::string> mediaSids;
    optional<std::string> contentSid;
    // JSON text.
    optional<std::string> contentVariables;
};

}  // namespace qrx
