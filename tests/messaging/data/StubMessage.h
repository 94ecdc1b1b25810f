#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "messaging/data/IZMessage.h"

namespace qrx::testing {

// A message with no content that answers nothing; fakes derive from it and
// give the values their tests read. Base: IZMessage or an interface derived from it.
template <typename Base = IZMessage>
class StubMessageOf : public Base {
public:
    using typename IZMessage::ReceiptsCallback;

    int32_t getType() const override { return 0; }
    std::string getAuthor() const override { return {}; }
    optional<std::string> getSubject() const override { return std::nullopt; }
    optional<std::string> getContentSid() const override { return std::nullopt; }
    std::string getBody() const override { return {}; }
    std::shared_ptr<IZMChannel> getChannel() const override { return nullptr; }
    std::shared_ptr<IZMessages> getMessages() const override { return nullptr; }
    std::string getSid() const override { return {}; }
    std::string getDateCreated() const override { return {}; }
    std::string getDateUpdated() const override { return {}; }
    std::string getLastUpdatedBy() const override { return {}; }
    bool getMessageIndex(int64_t&) const override { return false; }
    std::string getAttributes() const override { return "{}"; }
    std::list<std::shared_ptr<IZMMedia>> getMediaByCategories(const std::set<std::string>&) const override {
        return {};
    }
    std::string getMediaSid() const override { return {}; }
    int32_t getMediaSize() const override { return 0; }
    std::string getMediaContentType() const override { return {}; }
    std::string getMediaFileName() const override { return {}; }
    std::string getMemberSid() const override { return {}; }
    std::shared_ptr<IZMember> getMember() override { return nullptr; }
    std::shared_ptr<IZMAggregatedDelivery> getAggregatedDelivery() const override { return nullptr; }
    void getDeliveryReceipts(ReceiptsCallback) override {}
    void setBody(const std::string&, ZMResultCallback) override {}
    void setAttributes(const std::string&, ZMResultCallback) override {}
};

using StubMessage = StubMessageOf<>;

}  // namespace qrx::testing
