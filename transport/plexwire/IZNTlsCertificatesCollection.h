#pragma once

#include <string>
#include <vector>

namespace qrx {

// The trusted certificates of the bundle given at client creation.
class IZNTlsCertificatesCollection {
public:
    virtual ~IZNTlsCertificatesCollection() = default;
    // One PEM text per certificate.
    virtual std::vector<std::string> certificates() const = 0;
};

}  // namespace qrx
