#pragma once

#include <memory>
#include <vector>

#include "transport/plexwire/Parser.h"

// Not part of the parser's interface: lets the fuzz target hold the compact
// header reading to the JSON library's reading of the same frame.
namespace qrx::plexwire::detail {

enum class HeaderReading {
    // The compact reading where it applies, the JSON library otherwise: what parseFrame does.
    Compact,
    // The JSON library for every header.
    Library,
};

std::shared_ptr<ParseResult> parseFrame(std::shared_ptr<const std::vector<char>> frame, HeaderReading reading);

}  // namespace qrx::plexwire::detail
