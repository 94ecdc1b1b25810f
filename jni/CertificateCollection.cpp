#include "jni/CertificateCollection.h"

#include "foundation/ZLLogLine.h"

namespace chat {

namespace {
constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kEnd[] = "-----END CERTIFICATE-----";
constexpr char kComponent[] = "CertificateCollection";
}  // namespace

CertificateCollection::CertificateCollection(const std::string& pem) {
    const std::string begin = kBegin;
    const std::string end = kEnd;
    size_t dropped = 0;
    size_t start = 0;
    for (size_t at = pem.find(end); at != std::string::npos; at = pem.find(end, start)) {
        // Only a whole BEGIN..END block is a certificate: a piece without its
        // BEGIN line is some other text, never something to trust.
        const size_t first = pem.find(begin, start);
        if (first != std::string::npos && first + begin.size() <= at) {
            certificates_.push_back(pem.substr(first, at - first) + end);
        } else if (at > start) {
            ++dropped;
        }
        start = at + end.size();
    }
    if (dropped > 0) {
        qrx::ZLLogLine(qrx::logmodule::kSdk, kComponent, qrx::LogLevel::Warning)
            << "Ignored " << dropped << " certificate text(s) without a BEGIN line";
    }
}

}  // namespace chat
