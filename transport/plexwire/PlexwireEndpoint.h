#pragma once

#include <string>

#include "foundation/IZDConfigurationProvider.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx::plexwire {

// Where the transport connects, from "QRXPlexwireServiceAddr" and "QRXPlexwireUseProxy".
struct PlexwireEndpoint {
    // "wss://" host ":" port "/v3/wsconnect", an IPv6 host in brackets; only
    // the host and port of the configured address are used.
    std::string url;
    bool useProxy = false;
};

PlexwireEndpoint readPlexwireEndpoint(const IZDConfigurationProvider& configuration);

// The kind an observer's onFatalError receives: 14 for an access denial.
int fatalErrorKind(const ZErrorInfo& error);

inline constexpr int kAccessDeniedKind = 14;

}  // namespace qrx::plexwire
