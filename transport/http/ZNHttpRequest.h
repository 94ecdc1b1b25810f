#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "transport/http/IZNPayload.h"
#include "transport/http/ZNHttpRequestBase.h"
#include "transport/http/ZNPayloadHelper.h"

namespace qrx {

// The one concrete request. It owns the reply buffer: the transport writes the
// reply body into its output stream and the response shares that buffer, so the
// body is never copied on its way to the caller.
class ZNHttpRequest final : public ZNHttpRequestBase {
public:
    class ZNOStream final : public IZNOStream {
    public:
        ZNOStream();
        size_t write(const void* data, size_t size) override;
        bool good() const override { return true; }

        // The reply buffer as the response sees it.
        const std::shared_ptr<IZNPayload>& payload() const { return payload_; }
        void clear() { buffer_->container().clear(); }

    private:
        std::shared_ptr<ZNBytePayload> buffer_;
        std::shared_ptr<IZNPayload> payload_;
    };

    class ZNIStream final : public IZNIStream {
    public:
        explicit ZNIStream(std::shared_ptr<IZNPayload> body) : body_(std::move(body)) {}
        int size() const override;
        int read(void* buffer, int count) override;
        bool eof() const override;
        int appendTo(std::vector<char>& out, int count) override;

        void rewind() { position_ = 0; }

    private:
        // The bytes a read of count bytes delivers next; advances past them.
        std::pair<const char*, size_t> take(int count);

        std::shared_ptr<IZNPayload> body_;
        int position_ = 0;
    };

    // body may be null: no body.
    ZNHttpRequest(ZUri url, int16_t method, ZNHttpHeaders headers,
                  optional<std::chrono::milliseconds> timeout, std::shared_ptr<IZNPayload> body);

    ZNIStream& inputStream() override { return inputStream_; }
    ZNOStream& outputStream() override { return outputStream_; }
    const ZNIStream& inputStream() const { return inputStream_; }
    const ZNOStream& outputStream() const { return outputStream_; }

    // Before a request is sent again: an empty reply buffer, and the body read
    // from its start.
    void resetForResend();

private:
    ZNOStream outputStream_;
    ZNIStream inputStream_;
};

std::shared_ptr<ZNHttpRequest> makeHttpRequest(ZUri url, int16_t method, ZNHttpHeaders headers,
                                               optional<std::chrono::milliseconds> timeout,
                                               std::shared_ptr<IZNPayload> body);

}  // namespace qrx
