// Feeds arbitrary bytes to the frame parser: it must either return a result or
// throw its own parse failure, and never read outside the frame. Its compact
// header reading must agree with the JSON library's reading of every frame:
// the same result, or the same failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/properties.h"
#include "transport/http/ZNHttpResponse.h"
#include "transport/plexwire/Parser.h"
#include "transport/plexwire/ParserDetail.h"

namespace {

using qrx::fuzz::require;
using qrx::plexwire::detail::HeaderReading;

// A result, or the failure's message.
struct Outcome {
    std::shared_ptr<qrx::plexwire::ParseResult> result;
    std::optional<std::string> failure;
};

Outcome parse(const std::shared_ptr<const std::vector<char>>& frame, HeaderReading reading) {
    try {
        return {qrx::plexwire::detail::parseFrame(frame, reading), std::nullopt};
    } catch (const qrx::plexwire::exception& error) {
        return {nullptr, std::string(error.what())};
    }
}

const qrx::IZNPayload* payloadOf(const qrx::plexwire::ParseResult& result) {
    if (!result.response) return nullptr;
    return dynamic_cast<const qrx::ZNHttpResponse&>(*result.response).payload.get();
}

void checkPayloadInFrame(const qrx::plexwire::ParseResult& result, const std::vector<char>& frame) {
    if (const qrx::IZNPayload* payload = payloadOf(result)) {
        const char* begin = frame.data();
        require(payload->data() >= begin && payload->data() + payload->size() <= begin + frame.size(),
                "the payload lies within the frame");
    } else if (!result.response) {
        require(result.status == -1, "only a reply has a status");
    }
}

void checkSameOutcome(const Outcome& compact, const Outcome& library) {
    require(compact.failure == library.failure, "both readings fail alike or both succeed");
    if (compact.failure) return;
    const auto& a = *compact.result;
    const auto& b = *library.result;
    require(a.id == b.id && a.status == b.status, "both readings give the same request id and status");
    require(!a.response == !b.response, "both readings see a reply or neither does");
    if (!a.response) return;
    require(a.response->statusCode == b.response->statusCode && a.response->status == b.response->status,
            "both readings give the same HTTP status code and text");
    require(a.response->headers == b.response->headers, "both readings give the same HTTP headers");
    const qrx::IZNPayload* payloadA = payloadOf(a);
    const qrx::IZNPayload* payloadB = payloadOf(b);
    require(!payloadA == !payloadB, "both readings see a payload or neither does");
    if (payloadA) {
        require(payloadA->data() == payloadB->data() && payloadA->size() == payloadB->size(),
                "both readings give the same payload range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size buffer, so that ASan sees any read past the frame's end.
    auto frame = std::make_shared<std::vector<char>>(reinterpret_cast<const char*>(data),
                                                     reinterpret_cast<const char*>(data) + size);
    frame->shrink_to_fit();
    const Outcome compact = parse(frame, HeaderReading::Compact);
    require(compact.failure || compact.result, "a parse gives a result or fails");
    if (compact.result) checkPayloadInFrame(*compact.result, *frame);
    checkSameOutcome(compact, parse(frame, HeaderReading::Library));
    return 0;
}
