/*
 * Holds the values that describe a member to be added, written through setters and read back
 * through the options interface. It has no lock, so filling it must be finished before another
 * thread reads it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/constants.h"
#include "messaging/data/IZMemberOptions.h"

namespace qrx {

// The options the Java side fills in, one field at a time.
class ZMemberOptions final : public IZMemberOptions {
public:
    int32_t getType() const override { return type_; }
    std::string getIdentity() const override { return identity_; }
    std::string getAddress() const override { return address_; }
    std::string getProxyAddress() const override { return proxyAddress_; }
    std::string getAttributes() const override { return attributes_; }

    // Stored as given, with no range check; 0 stands until it is set.
    void setType(int32_t type) { type_ = type; }
    void setIdentity(std::string identity) { identity_ = std::move(identity); }
    void setAddress(std::string address) { address_ = std::move(address); }
    void setProxyAddress(std::string proxyAddress) { proxyAddress_ = std::move(proxyAddress); }
    void setAttributes(std::string attributes) { attributes_ = std::move(attributes); }

private:
    int32_t type_ = 0;
    std::string identity_;
    std::string address_;
    std::string proxyAddress_;
    // Starts as an empty JSON object, so attributes never set still read as JSON; setting an empty
    // text replaces this default.
    std::string attributes_ = messaging::kEmptyJsonObject;
};

}  // namespace qrx
