#include "transport/plexwire/PlexwireEndpoint.h"

#include "foundation/ZUri.h"
#include "foundation/constants.h"

namespace qrx::plexwire {

namespace {

constexpr uint16_t kFallbackPort = 443;
constexpr int32_t kDeniedRedirectCode = 51232;

}  // namespace

PlexwireEndpoint readPlexwireEndpoint(const IZDConfigurationProvider& configuration) {
    PlexwireEndpoint endpoint;
    endpoint.useProxy = configuration.get(config_keys::kPlexwireUseProxy).value_or(std::string()) == "true";

    std::string host = transport_defaults::kDefaultHost;
    uint16_t port = kFallbackPort;
    // An empty address means none: the URI parser refuses an empty text.
    const std::string address = configuration.get(config_keys::kPlexwireServiceAddr).value_or(std::string());
    if (!address.empty()) {
        const ZUri uri(address);
        if (uri.host() && !uri.host()->empty()) host = *uri.host();
        if (uri.port()) {
            port = *uri.port();
        } else if (auto schemePort = defaultPortForScheme(uri.scheme())) {
            port = *schemePort;
        }
    }
    // Through ZUri, so that an IPv6 host is bracketed as every printed URI has it.
    const ZUri url("wss://" + formatUriHost(host) + ":" + std::to_string(port) + transport_defaults::kWebsocketPath);
    endpoint.url = url.toString();
    return endpoint;
}

int fatalErrorKind(const ZErrorInfo& error) {
    if (error.status == 401 || error.status == 410) return kAccessDeniedKind;
    if (error.status == 308 && error.code == kDeniedRedirectCode) return kAccessDeniedKind;
    return 0;
}

}  // namespace qrx::plexwire
