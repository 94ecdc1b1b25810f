/*
 * Fills the whole objects factory with null results, so that a test can replace single products
 * without writing the rest. No arguments are kept: shared pointers passed by value are released
 * when the call ends, and weak ones are not locked. Code under test that dereferences a product
 * needs a fake overriding that creator. Because the methods are marked override, a changed
 * signature in the interface stops this class from compiling instead of silently leaving a method
 * unused.
 */
#pragma once

#include <memory>
#include <string>

#include "messaging/data/IZMObjectsFactory.h"

namespace qrx::testing {

// Makes nothing: every operation gives an empty pointer. Fakes derive from it
// and make only the objects their tests need.
class StubObjectsFactory : public IZMObjectsFactory {
public:
    std::shared_ptr<IZDConfigurationProvider> getConfigurationProvider() override { return nullptr; }
    // Null here is the plain result, not an error report: no exception is thrown and nothing is
    // logged, so a missing override shows up where the caller first uses the message.
    std::shared_ptr<ZMessageInternal> createMessage(ClientRef, Requester, Results, const ZUri&, int64_t) override {
        return nullptr;
    }
    // The typing indicator comes as a shared pointer and the channel list as a weak one. A fake
    // that stores them should keep that difference, since owning the list from a channel it holds
    // would keep both alive.
    std::shared_ptr<ZMChannelInternal> createChannel(ClientRef, const ZUri&, const ZUri&,
                                                     std::shared_ptr<ZMTypingIndicatorInternal>, Requester,
                                                     std::weak_ptr<ZMChannelsInternal>, Results) override {
        return nullptr;
    }
    std::shared_ptr<ZMMemberInternal> createMember(ClientRef, Results, const ZUri&, const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<IZMessages> createMessages(ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri&, const ZUri&,
                                               Requester, std::shared_ptr<ZMConsumptionHorizon>, Results,
                                               const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<ZMChannelsInternal> createChannels(ClientRef, const ZUri&, const ZUri&,
                                                       std::shared_ptr<ZMTypingIndicatorInternal>, Requester, Results,
                                                       const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<IZMMembers> createMembers(ClientRef, std::weak_ptr<ZMChannelInternal>, const ZUri&, Results,
                                              const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<ZMDataDocument> createDataDocument(const std::string&, std::weak_ptr<AbstractExecutor>,
                                                       std::weak_ptr<IZMDataDocumentObserver>) override {
        return nullptr;
    }
    std::shared_ptr<ZMDataList> createDataList(const std::string&, std::weak_ptr<AbstractExecutor>,
                                               std::weak_ptr<IZMDataListObserver>) override {
        return nullptr;
    }
    std::shared_ptr<ZMDataMap> createDataMap(const std::string&, std::weak_ptr<AbstractExecutor>,
                                             std::weak_ptr<IZMDataMapObserver>) override {
        return nullptr;
    }
    std::shared_ptr<ZMTypingIndicatorInternal> createTypingIndicator(std::shared_ptr<ZMClientInternal>,
                                                                     std::weak_ptr<plexwire::IClient>,
                                                                     const ZUri&) override {
        return nullptr;
    }
    std::shared_ptr<ZMConsumptionHorizon> createConsumptionHorizon(ClientRef, const ZUri&, const std::string&, Results,
                                                                   Requester) override {
        return nullptr;
    }
    // Results is also a parameter of most creators here, so a fake that passes this product on to
    // them hands over null unless it overrides this method first.
    Results createResultsExecutor(std::weak_ptr<AbstractExecutor>) override { return nullptr; }
    std::shared_ptr<IZMUser> createUser(ClientRef, Results, const ZUri&, const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<ZMUsersInternal> createUsers(ClientRef, Results, Requester, int32_t, const ZUri&,
                                                 const std::string&) override {
        return nullptr;
    }
    // The null requester likewise travels on: creators such as createMessage and createChannels
    // take a Requester argument.
    Requester createHTTPRequester(ClientRef, std::weak_ptr<plexwire::IClient>, const ZUri&, const ZUri&, const ZUri&,
                                  const ZUri&, int32_t, Results) override {
        return nullptr;
    }
    std::shared_ptr<IZMConversationLimits> createConversationLimits(const ClientConfiguration&) override {
        return nullptr;
    }
    // Overload of the creator above that needs no configuration. A fake that overrides just one of
    // the two hides the other for calls through its own type; a using declaration brings it back.
    std::shared_ptr<IZMConversationLimits> createConversationLimits() override { return nullptr; }
    // Nothing was made, so there is nothing to release, and repeated calls make no difference.
    void shutdown() override {}
};

}  // namespace qrx::testing
