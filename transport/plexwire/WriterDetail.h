#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transport/http/IZNHttpRequest.h"

// Not part of the writer's interface: lets the fuzz target hold the header
// written as text to the JSON library's dump of the same header.
namespace qrx::plexwire::detail {

enum class HeaderForm {
    // Written as text directly: what writeFrame does.
    Direct,
    // Built as a JSON tree and dumped by the library.
    Library,
};

std::shared_ptr<std::vector<char>> writeFrame(std::string_view activeGrant, const std::string& requestId,
                                              const std::shared_ptr<IZNHttpRequest>& request, HeaderForm form);

}  // namespace qrx::plexwire::detail
