#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "transport/plexwire/IZNTlsCertificatesCollection.h"

namespace qrx::plexwire {

// The credentials handed to the transport at client creation, in the order of
// the Java AuthData constructor.
struct AuthData {
    std::string token;
    // Written into every frame as "active_grant".
    std::string activeGrant;
    std::string product;
    // Not owned; the client context outlives the transport.
    const IZNTlsCertificatesCollection* certificates = nullptr;
    // Handed to Java as compact JSON text.
    nlohmann::json options;
};

}  // namespace qrx::plexwire
