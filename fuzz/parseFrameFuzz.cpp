// Feeds arbitrary bytes to the frame parser: it must either return a result or
// throw its own parse failure, and never read outside the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "transport/http/ZNHttpResponse.h"
#include "transport/plexwire/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size buffer, so that ASan sees any read past the frame's end.
    auto frame = std::make_shared<std::vector<char>>(reinterpret_cast<const char*>(data),
                                                     reinterpret_cast<const char*>(data) + size);
    frame->shrink_to_fit();
    try {
        const auto result = qrx::plexwire::parseFrame(frame);
        if (!result) std::abort();
        if (result->response) {
            const auto& payload = dynamic_cast<const qrx::ZNHttpResponse&>(*result->response).payload;
            if (payload) {
                const char* begin = frame->data();
                if (payload->data() < begin || payload->data() + payload->size() > begin + frame->size()) {
                    std::abort();
                }
            }
        } else if (result->status != -1) {
            std::abort();
        }
    } catch (const qrx::plexwire::exception&) {
    }
    return 0;
}
