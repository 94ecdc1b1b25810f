/*
 * Builds the simulated services in dependency order and puts them behind one router, which picks
 * the messaging or registration service by the request's host and is given Tessel as its base.
 */
#include "tests/support/demo/ClientServices.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "foundation/ZUri.h"

namespace qrx::testing {
namespace {

MessagingSettings messagingSettings(std::string identity) {
    MessagingSettings settings;
    settings.address = ClientServices::kMessagingAddress;
    settings.identity = std::move(identity);
    return settings;
}

TesselSettings tesselSettings() {
    TesselSettings settings;
    settings.address = ClientServices::kTesselAddress;
    return settings;
}

// A URL that ZUri rejects with an exception, or one without a host, gives an empty string.
std::string hostOf(const std::string& url) {
    try {
        return ZUri(url).host().value_or(std::string());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Members are initialised in declaration order, which matters here: messaging_ and byHost_ both
// take the tessel_ built before them.
ClientServices::ClientServices(std::string identity)
    : tessel_(std::make_shared<TesselService>(tesselSettings())),
      messaging_(std::make_shared<MessagingService>(tessel_, messagingSettings(std::move(identity)))),
      registration_(std::make_shared<RegistrationService>(kRegistrationAddress)),
      byHost_(std::make_shared<ServicesByHost>(tessel_)) {
    byHost_->add(messaging_->host(), messaging_);
    byHost_->add(hostOf(kRegistrationAddress), std::make_shared<SimulatedRegistration>(registration_));
    const TesselSettings& tessel = tessel_->settings();
    // The confirmation body repeats the service's own settings, so the limits the client reads
    // match those in use.
    tessel_->confirmEverySubscription(nlohmann::json{
        {"estimated_delivery_in_ms", tessel.estimatedDeliveryMs},
        {"max_batch_size", tessel.maxBatchSize},
        {"ttl_in_s",
         tessel.subscriptionTtlSeconds}}.dump());
}

}  // namespace qrx::testing
