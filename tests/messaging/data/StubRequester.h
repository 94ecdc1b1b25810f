/*
 * Silences the HTTP reads: a request returns at once, its callback is destroyed without being run,
 * and neither a result nor an error reaches the caller. Code that counts outstanding requests will
 * therefore see them stay open.
 */
#pragma once

#include <string>

#include "foundation/optional.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"

namespace qrx::testing {

// Reads nothing and answers nobody. Fakes derive from it and keep only the
// reads their tests look at.
class StubRequester : public ZMHTTPRequesterInternal {
public:
    void requestPublicChannelIntAttribute(const std::string&, const std::string&, IntCallback) override {}
    void requestUserChannelIntAttribute(const std::string&, const std::string&, IntCallback) override {}
    void requestPublicChannelEntry(const std::string&, ChannelCallback) override {}
    void requestUserChannelList(const std::string&, ChannelPageCallback) override {}
    void requestUserList(const std::string&, const std::string&, UserPageCallback) override {}
    void requestUser(const std::string&, UserCallback) override {}
    void requestDeliveryReceiptList(const std::string&, const std::string&, const std::string&,
                                    ReceiptPageCallback) override {}
    // Has no callback and stores nothing, so a later read is not influenced by it. An empty
    // optional is accepted like a number.
    void updateChannelCache(const std::string&, optional<int32_t>) override {}
    void shutdown() override {}
};

}  // namespace qrx::testing
