#pragma once

#include <string>
#include <vector>

#include "foundation/optional.h"
#include "tests/support/tessel/tesselWire.h"

// The simulated services' side of PLEXWIRE V3.0 frames, for every far end that
// serves them (the Java wrapper stand-in's pump, the demo's websocket server).
namespace qrx::testing::plexwire_frames {

// The header member of a pushed message frame that names its message type.
inline constexpr char kMessageTypeKey[] = "message_type";

// The request a frame of the library's writer carries, with its id; nothing
// when the frame cannot be read.
struct FramedRequest {
    std::string id;
    TesselRequest request;
};
optional<FramedRequest> readRequest(const std::vector<char>& frame);

// A reply frame whose transport status is success and whose HTTP status,
// headers and body are the reply's.
std::vector<char> replyFrame(const std::string& requestId, const TesselReply& reply);

// A frame of method "message" carrying what a service pushes.
std::vector<char> messageFrame(const std::string& id, const TesselMessage& message);

}  // namespace qrx::testing::plexwire_frames
