#pragma once

#include <chrono>
#include <cstdint>

#include "foundation/ZUri.h"
#include "foundation/noncopyable.h"
#include "foundation/optional.h"
#include "transport/http/IZNIStream.h"
#include "transport/http/IZNOStream.h"
#include "transport/http/ZNHttpHeaders.h"

namespace qrx {

// What a transport reads of a request: where, how, the body to send, and the
// sink for the reply body.
class IZNHttpRequest : noncopyable {
public:
    virtual ~IZNHttpRequest() = default;

    virtual const ZUri& url() const = 0;
    virtual ZUri& url() = 0;
    virtual int16_t method() const = 0;
    virtual const ZNHttpHeaders& headers() const = 0;
    virtual ZNHttpHeaders& headers() = 0;
    // Absent: the transport's default applies.
    virtual optional<std::chrono::milliseconds> timeout() const = 0;
    virtual IZNIStream& inputStream() = 0;
    virtual IZNOStream& outputStream() = 0;
};

}  // namespace qrx
