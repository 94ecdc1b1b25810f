/*
 * Supplies a message that carries just a channel and an author, both fixed at construction, and
 * answers the other getters with empty or zero values. The template lets the same answers serve
 * IZMessage and interfaces derived from it, whose additional pure methods the deriving fake must
 * still implement. Edits are ignored and their callbacks are dropped unrun.
 */
#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMessage.h"

namespace qrx::testing {

// A message of an author in a conversation and nothing else: for tests that
// need a message to pass around, not one that is read or edited. Base:
// IZMessage or an interface derived from it.
template <typename Base = IZMessage>
class StubMessageOf : public Base {
public:
    using typename IZMessage::Medias;
    using typename IZMessage::ReceiptsCallback;

    // Both arguments have defaults, so a test can make a message with no channel; getChannel then
    // returns null.
    explicit StubMessageOf(std::shared_ptr<IZMChannel> channel = nullptr, std::string author = {})
        : channel_(std::move(channel)), author_(std::move(author)) {}

    int32_t getType() const override { return 0; }
    std::string getAuthor() const override { return author_; }
    optional<std::string> getSubject() const override { return {}; }
    optional<std::string> getContentSid() const override { return {}; }
    std::string getBody() const override { return {}; }
    std::shared_ptr<IZMChannel> getChannel() const override { return channel_; }
    std::shared_ptr<IZMessages> getMessages() const override { return nullptr; }
    std::string getSid() const override { return {}; }
    std::string getDateCreated() const override { return {}; }
    std::string getDateUpdated() const override { return {}; }
    std::string getLastUpdatedBy() const override { return {}; }
    // False says there is no index, and the output argument is left untouched. A caller that
    // ignores the result reads whatever its variable held before.
    bool getMessageIndex(int64_t&) const override { return false; }
    // An empty JSON object rather than empty text, so code that parses the attributes gets a valid
    // document without keys.
    std::string getAttributes() const override { return "{}"; }
    Medias getMediaByCategories(const std::set<std::string>&) const override { return {}; }
    std::string getMediaSid() const override { return {}; }
    int32_t getMediaSize() const override { return 0; }
    std::string getMediaContentType() const override { return {}; }
    std::string getMediaFileName() const override { return {}; }
    std::string getMemberSid() const override { return {}; }
    std::shared_ptr<IZMember> getMember() const override { return nullptr; }
    std::shared_ptr<IZMAggregatedDelivery> getAggregatedDelivery() const override { return nullptr; }
    void getDeliveryReceipts(ReceiptsCallback) override {}
    void setBody(const std::string&, ZMResultCallback) override {}
    void setAttributes(const std::string&, ZMResultCallback) override {}

private:
    // A shared owner: the channel lives at least as long as the message. A fake channel that in
    // turn stores this message would form a cycle that is not freed.
    const std::shared_ptr<IZMChannel> channel_;
    const std::string author_;
};

using StubMessage = StubMessageOf<>;

}  // namespace qrx::testing
