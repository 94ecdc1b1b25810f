#pragma once

#include <string>
#include <vector>

#include "transport/plexwire/IZNTlsCertificatesCollection.h"

namespace chat {

// The trusted certificates of a PEM bundle, one complete certificate per entry. An
// empty collection leaves the platform's default trust in force.
class CertificateCollection : public qrx::IZNTlsCertificatesCollection {
public:
    explicit CertificateCollection(const std::string& pem);

    std::vector<std::string> certificates() const override { return certificates_; }
    void clear() { certificates_.clear(); }

private:
    std::vector<std::string> certificates_;
};

}  // namespace chat
