#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transport/http/IZNHttpRequest.h"

namespace qrx::plexwire {

// One complete PLEXWIRE V3.0 frame for the request, its body read from the
// body stream's current position (rewind it before a resend). activeGrant is
// the grant of the sending bridge's credentials. Throws the JSON library's
// error, and writes nothing, when a header text is not valid UTF-8.
std::shared_ptr<std::vector<char>> writeFrame(std::string_view activeGrant, const std::string& requestId,
                                              const std::shared_ptr<IZNHttpRequest>& request);

}  // namespace qrx::plexwire
