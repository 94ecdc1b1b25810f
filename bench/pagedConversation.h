#pragma once

// One conversation's messages as the end-to-end tests assemble them, for the
// paging benchmarks: the messages collection over the real data list and sync
// client, on the simulated Tessel service's persistent transport, with the
// real objects factory and collections maker and the tests' stand-ins of the
// client and the conversation; everything on one manual executor.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "foundation/constants.h"
#include "foundation/stateNames.h"
#include "messaging/conversations/ZMObjectsFactory.h"
#include "messaging/data/IZMessage.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/messages/ZMCollectionsMaker.h"
#include "messaging/messages/ZMessages.h"
#include "sync/core/ZSClient.h"
#include "sync/entities/ZSEntityFactory.h"
#include "tests/messaging/client/ClientFakes.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"

namespace qrx::bench {

inline constexpr int64_t kMessages = 1000;

// A message item as the service stores it: about 400 bytes of text,
// attributes and a delivery summary.
inline nlohmann::json messageItem(int64_t index) {
    const std::string n = std::to_string(index);
    return {{"sid", "IM" + n},
            {"text", "message " + n + " " + std::string(200, 'x')},
            {"author", index % 2 ? "alice" : "bob"},
            {"attributes", R"({"importance":"normal","thread":7})"},
            {"timestamp", "2026-01-01T00:00:00.000Z"},
            {"dateUpdated", "2026-01-01T00:00:00.000Z"},
            {"lastUpdatedBy", ""},
            {"type", "text"},
            {"memberSid", "MB" + std::to_string(index % 2)},
            {"delivery", {{"total", 2}, {"read", "all"}, {"delivered", "all"}, {"sent", "all"}}}};
}

// The assembly of the end-to-end tests: the sync client over the simulated
// service's persistent transport, the real objects factory and collections
// maker, and the stand-ins of the client and the conversation.
class Conversation {
public:
    using Page = std::list<std::shared_ptr<qrx::IZMessage>>;

    Conversation() {
        service->setDefaultReply(qrx::testing::FakeTesselService::Reply::served());
        plexwire = qrx::testing::TestPlexwire::attach(service);
        qrx::ZSClient::registerInterest(plexwire);
        syncClient =
            qrx::ZSClient::create(executor, plexwire, configuration, std::make_shared<qrx::ZSEntityFactory>());
        factory = std::make_shared<qrx::ZMObjectsFactory>(syncClient, configuration,
                                                          std::make_shared<qrx::ZMCollectionsMaker>());
        client->executor = executor;
        client->transport = plexwire;
    }
    ~Conversation() {
        syncClient->shutdown(0);
        executor->runPending();
        executor->stop();
    }

    // Over a list of its own, which the service holds and the sync client has
    // not opened yet; null when it never got initialised.
    std::shared_ptr<qrx::ZMessages> openMessages() { return openMessages(channel); }
    std::shared_ptr<qrx::ZMessages> openMessages(const std::shared_ptr<qrx::ZMChannelInternal>& conversation) {
        const std::string name = seedList();
        auto messages = std::make_shared<qrx::ZMessages>(factory, client, conversation,
                                                         qrx::ZUri("https://m.example.com/v1/Conversations/CH1/Messages"),
                                                         nullptr, nullptr, results, "CH1");
        messages->setListName(name);
        messages->initialize();
        using namespace std::chrono_literals;
        for (int i = 0; i < 20 && messages->getCollectionState() != qrx::StateMessagesInitialized; ++i) {
            executor->advance(100ms);
        }
        return messages->getCollectionState() == qrx::StateMessagesInitialized ? messages : nullptr;
    }
    // A new list of 1,000 messages at the service; its unique name.
    std::string seedList() {
        const std::string name = "CH" + std::to_string(++lists_) + ".messages";
        std::vector<nlohmann::json> items;
        for (int64_t i = 0; i < kMessages; ++i) items.push_back(messageItem(i));
        service->tessel().seed(
            {qrx::testing::TesselKind::List, "", name, nlohmann::json::object(), std::move(items), {}});
        lastList = name;
        return name;
    }
    void close(const std::shared_ptr<qrx::ZMessages>& messages) {
        if (!messages) return;
        messages->shutdown(qrx::ZErrorInfo());
        executor->runPending();
    }

    // Runs the executor until the request's answer came, moving the clock
    // on only when nothing is left to run (a reply of the service).
    template <typename Request>
    Page page(Request request) {
        bool answered = false;
        Page messages;
        request([&](std::shared_ptr<qrx::IZMResult>, Page page) {
            messages = std::move(page);
            answered = true;
        });
        using namespace std::chrono_literals;
        for (int i = 0; i < 100 && !answered; ++i) {
            if (executor->runPending() == 0 && !answered) executor->advance(10ms);
        }
        return messages;
    }
    Page last(qrx::ZMessages& messages, uint32_t count) {
        return page([&](auto answer) { messages.getLastMessages(std::move(answer), count); });
    }
    // The last 50, then 50 before the oldest seen, until `total` were read.
    std::size_t scrollBack(qrx::ZMessages& messages, int64_t total) {
        Page page = last(messages, 50);
        std::size_t read = page.size();
        while (!page.empty() && static_cast<int64_t>(read) < total) {
            int64_t oldest = 0;
            if (!page.front()->getMessageIndex(oldest) || oldest == 0) break;
            page = this->page([&](auto answer) { messages.getMessagesBefore(std::move(answer), oldest - 1, 50); });
            read += page.size();
        }
        return read;
    }

    std::shared_ptr<qrx::testing::ManualExecutor> executor = std::make_shared<qrx::testing::ManualExecutor>();
    std::shared_ptr<qrx::testing::FakeTesselService> service =
        std::make_shared<qrx::testing::FakeTesselService>(executor);
    std::shared_ptr<qrx::testing::FakeConfiguration> configuration = std::make_shared<qrx::testing::FakeConfiguration>(
        std::map<std::string, std::string>{{qrx::config_keys::kDataServiceAddr, "https://tessel.example.com"}});
    std::shared_ptr<qrx::testing::TestPlexwire> plexwire;
    std::shared_ptr<qrx::IZSClient> syncClient;
    std::shared_ptr<qrx::ZMObjectsFactory> factory;
    std::shared_ptr<qrx::testing::FakeClientInternal> client = std::make_shared<qrx::testing::FakeClientInternal>();
    std::shared_ptr<qrx::testing::FakeChannel> channel = std::make_shared<qrx::testing::FakeChannel>("CH1");
    std::shared_ptr<qrx::ZMResultsExecutor> results = std::make_shared<qrx::ZMResultsExecutor>(executor);
    // The list seeded last.
    std::string lastList;

private:
    int lists_ = 0;
};

// Fresh collections, one made ready for each cold page between the batches.
class FreshCollections {
public:
    // Of the conversation's own stand-in unless another is given.
    explicit FreshCollections(Conversation& conversation,
                              std::shared_ptr<qrx::ZMChannelInternal> channel = nullptr)
        : conversation_(conversation), channel_(channel ? std::move(channel) : conversation.channel) {}
    ~FreshCollections() { refill(0); }

    // The one to be taken next; null when none is ready.
    std::shared_ptr<qrx::ZMessages> next() const { return ready_.empty() ? nullptr : ready_.back(); }
    std::shared_ptr<qrx::ZMessages> take() {
        if (ready_.empty()) return nullptr;
        auto messages = std::move(ready_.back());
        ready_.pop_back();
        spent_.push_back(messages);
        return messages;
    }
    // Shuts the spent ones down and opens up to `count` ready ones.
    void refill(std::size_t count) {
        for (const auto& messages : spent_) conversation_.close(messages);
        spent_.clear();
        while (ready_.size() > count) {
            conversation_.close(ready_.back());
            ready_.pop_back();
        }
        while (ready_.size() < count) {
            auto messages = conversation_.openMessages(channel_);
            if (!messages) return;
            ready_.push_back(std::move(messages));
        }
    }

private:
    Conversation& conversation_;
    const std::shared_ptr<qrx::ZMChannelInternal> channel_;
    std::vector<std::shared_ptr<qrx::ZMessages>> ready_;
    std::vector<std::shared_ptr<qrx::ZMessages>> spent_;
};

// A warm collection: every message read once.
inline std::shared_ptr<qrx::ZMessages> warmMessages(Conversation& conversation) {
    auto messages = conversation.openMessages();
    if (messages && conversation.last(*messages, kMessages).size() != static_cast<std::size_t>(kMessages)) return nullptr;
    return messages;
}

}  // namespace qrx::bench
