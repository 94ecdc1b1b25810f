/*
 * A plain record of optional texts with no logic of its own, in which a field left unset stays
 * distinguishable from one set to an empty text.
 */
#pragma once

#include <string>

#include "foundation/optional.h"

namespace qrx::plexwire {

// Texts describing the client, handed to Java unchanged.
struct ClientMetadata {
    optional<std::string> env;
    optional<std::string> envv;
    optional<std::string> os;
    optional<std::string> osv;
    optional<std::string> osa;
    optional<std::string> dev;
    optional<std::string> devv;
    optional<std::string> devt;
    optional<std::string> app;
    optional<std::string> appv;
    optional<std::string> product;
    optional<std::string> sdk;
    optional<std::string> sdkv;
};

}  // namespace qrx::plexwire
