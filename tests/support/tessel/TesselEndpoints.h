#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/optional.h"
#include "tests/support/tessel/TesselEventLog.h"
#include "tests/support/tessel/TesselOutbox.h"
#include "tests/support/tessel/TesselRouter.h"
#include "tests/support/tessel/TesselStore.h"
#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

struct TesselSettings {
    // Where the URLs the service gives out point.
    std::string address = "https://tessel.example.com";
    // Of a page asked for without "PageSize", and of the items an open includes.
    int32_t pageSize = 50;
    // The subscription service's reply.
    int64_t estimatedDeliveryMs = 10000;
    int64_t maxBatchSize = 100;
    int64_t subscriptionTtlSeconds = 3600;
};

// The REST requests of documents, streams, lists, maps and their items, and
// the subscription requests, each served from the store: the change made, its
// event recorded, the reply described. Refusals are thrown as TesselError.
class TesselEndpoints {
public:
    TesselEndpoints(TesselStore& store, TesselEventLog& log, TesselOutbox& outbox, const TesselSettings& settings)
        : store_(store), log_(log), outbox_(outbox), settings_(settings), urls_(settings.address) {}

    // The request has passed the checks of its route, and body is its parsed
    // body; what the checks could not see joins the failures.
    TesselReply serve(const TesselRequest& request, const TesselRoute& route, const nlohmann::json& body,
                      std::vector<std::string>& failures);

    // Subscription requests answered with this body, and every object
    // confirmed, those the service does not hold as well.
    void setSubscriptionReply(optional<std::string> body) { subscriptionReply_ = std::move(body); }
    bool confirmsEverySubscription() const { return subscriptionReply_.has_value(); }

    nlohmann::json describe(const TesselObject& object) const;
    nlohmann::json describeItem(const TesselObject& collection, const TesselItem& item) const;
    std::string itemUrl(const TesselObject& collection, const TesselItemId& id) const;

private:
    TesselReply create(TesselKind kind, const nlohmann::json& body);
    TesselReply object(const TesselRequest& request, const TesselRoute& route, const nlohmann::json& body);
    TesselReply publish(const TesselRoute& route, const nlohmann::json& body);
    TesselReply context(const TesselRequest& request, const TesselRoute& route, const nlohmann::json& body);
    TesselReply insert(const TesselRoute& route, const nlohmann::json& body);
    TesselReply query(const TesselRoute& route);
    TesselReply item(const TesselRequest& request, const TesselRoute& route, const nlohmann::json& body);
    TesselReply subscriptions(const nlohmann::json& body, std::vector<std::string>& failures);

    TesselItemId itemIdOf(const TesselObject& collection, const std::string& text) const;
    nlohmann::json contextJson(const TesselObject& collection, bool withDate) const;
    void record(const TesselObject& object, const TesselEvent& event) { log_.record(object, event); }

    TesselStore& store_;
    TesselEventLog& log_;
    TesselOutbox& outbox_;
    const TesselSettings& settings_;
    const TesselRouter urls_;
    optional<std::string> subscriptionReply_;
};

}  // namespace qrx::testing
