#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/constants.h"
#include "sync/core/ZSClient.h"
#include "sync/core/ZSOpenOptions.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/entities/ZSEntityFactory.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/TestPlexwire.h"
#include "tests/sync/entities/EntityRecorders.h"

namespace qrx::testing {

inline const std::string kTesselAddr = "https://tessel.example.com";

inline ZSOpenOptions openOptions(int mode, const std::string& uniqueName, const std::string& purpose = {},
                                 int ttl = -1) {
    ZSOpenOptions result;
    result.setMode(mode).setUniqueName(uniqueName).setPurpose(purpose).setTtl(ttl);
    result.setData(nlohmann::json{{"n", 1}}).setContext(nlohmann::json{{"c", 1}});
    return result;
}

inline nlohmann::json with(nlohmann::json object, const nlohmann::json& members) {
    object.update(members);
    return object;
}

inline nlohmann::json serviceError(int code, const std::string& message) {
    return {{"code", code}, {"message", message}};
}

// The order in which futures resolved, as "name=value" or "name!status,code,message".
class Outcomes {
public:
    template <typename Value>
    void watch(const future<ZSOperationResult<Value>>& result, const std::string& name) {
        result.then([this, name](const ZSOperationResult<Value>& outcome) {
            std::string text = name + (outcome.success ? "=" : "!" + errorText(outcome.error));
            if constexpr (!std::is_void_v<Value>) {
                if (outcome.success) text += valueText(outcome.value);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            order_.push_back(text);
        });
    }
    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    static std::string valueText(const nlohmann::json& value) { return value.dump(); }
    static std::string valueText(const std::string& value) { return value; }
    // An item or a context: its data.
    template <typename Record>
    static std::string valueText(const std::shared_ptr<const Record>& record) {
        return record ? record->data.dump() : "null";
    }

    std::mutex mutex_;
    std::vector<std::string> order_;
};

// The sync client on a manual executor, against the Tessel stand-in: on a
// plain transport, where no subscription is ever sent and each reply is
// scripted, or on a persistent one, the service answering from its state and
// pushing its events; everything happens when the test runs the executor.
class EntityClientTest : public ::testing::Test {
protected:
    explicit EntityClientTest(bool persistent = false) {
        std::shared_ptr<IZNHttpTransport> transport = service;
        if (persistent) {
            service->setDefaultReply(FakeTesselService::Reply::served());
            plexwire = TestPlexwire::attach(service);
            ZSClient::registerInterest(plexwire);
            transport = plexwire;
        }
        client = ZSClient::create(executor, transport, configuration, std::make_shared<ZSEntityFactory>());
    }
    ~EntityClientTest() override {
        if (client) client->shutdown(0);
        if (executor) executor->stop();
    }

    // Lets replies, the pushes that follow them (20 ms later) and the
    // subscription runs (100 ms after a change) happen.
    void settle() { executor->advance(std::chrono::milliseconds(500)); }

    TesselService& tessel() { return service->tessel(); }

    // Answers the oldest request still waiting, and runs what follows.
    void answer(int status, const nlohmann::json& body = nlohmann::json()) {
        ASSERT_TRUE(service->completeHeld(
            FakeTesselService::Reply::respond(status, body.is_null() ? std::string() : body.dump())));
        executor->runPending();
    }

    // The requests from the mark on: method, URL, body and the precondition
    // when there is one.
    std::vector<std::string> requests() const {
        static const char* const kMethods[] = {"POST", "GET", "PUT", "DELETE"};
        std::vector<std::string> texts;
        const auto sent = service->sent();
        for (std::size_t i = mark; i < sent.size(); ++i) {
            if (isSubscription(sent[i])) continue;
            std::string text = std::string(kMethods[sent[i].method]) + " " + sent[i].url;
            if (!sent[i].body.empty()) text += " " + sent[i].body;
            auto match = sent[i].headers.find("If-Match");
            if (match != sent[i].headers.end()) text += " If-Match:" + match->second;
            texts.push_back(text);
        }
        return texts;
    }
    void markRequests() { mark = service->sentCount(); }
    // The bodies of the subscription requests from the mark on.
    std::vector<nlohmann::json> subscriptionRequests() const {
        std::vector<nlohmann::json> bodies;
        const auto sent = service->sent();
        for (std::size_t i = mark; i < sent.size(); ++i) {
            if (isSubscription(sent[i])) bodies.push_back(nlohmann::json::parse(sent[i].body));
        }
        return bodies;
    }
    static bool isSubscription(const ScriptedTransport::Sent& sent) {
        return sent.url.find("/v4/Subscriptions") != std::string::npos;
    }

    bool logged(const std::string& text) {
        capture.sync();
        return capture.contains(text);
    }

    LogCapture capture;
    ScopedLogger logger{0};
    std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
    std::shared_ptr<FakeTesselService> service = std::make_shared<FakeTesselService>(executor);
    std::shared_ptr<FakeConfiguration> configuration = std::make_shared<FakeConfiguration>(
        std::map<std::string, std::string>{{config_keys::kDataServiceAddr, kTesselAddr}});
    std::shared_ptr<TestPlexwire> plexwire;
    std::shared_ptr<IZSClient> client;
    std::size_t mark = 0;
    Outcomes outcomes;
};

}  // namespace qrx::testing
