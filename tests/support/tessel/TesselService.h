#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/optional.h"
#include "tests/support/tessel/TesselEndpoints.h"
#include "tests/support/tessel/TesselEventLog.h"
#include "tests/support/tessel/TesselFaults.h"
#include "tests/support/tessel/TesselOutbox.h"
#include "tests/support/tessel/SimulatedService.h"
#include "tests/support/tessel/TesselStore.h"
#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

// An object as a test puts it in place before the client meets it.
struct TesselSeed {
    TesselKind kind = TesselKind::Document;
    std::string sid;  // made up when empty
    optional<std::string> uniqueName;
    nlohmann::json data;                // a document's data, a collection's context
    std::vector<nlohmann::json> items;  // a list's, at the indexes 0, 1, ...
    std::vector<std::pair<std::string, nlohmann::json>> entries;  // a map's
};

// The Tessel service simulated with real state, whatever carries its
// requests: a request in, an answer out; pushed messages to the sink;
// departures from what the service accepts to the failure handler. It links
// no test framework. Thread-safe; the handlers and the sink are called
// without its lock held.
class TesselService : public SimulatedService {
public:

    explicit TesselService(TesselSettings settings = {});
    TesselService(const TesselService&) = delete;
    TesselService& operator=(const TesselService&) = delete;

    void setSink(Sink sink) override { outbox_.setSink(std::move(sink)); }
    void setFailureHandler(FailureHandler handler) override;
    void setConnectionListener(ConnectionListener listener) override;
    void setClock(TesselStore::Clock clock);
    const TesselSettings& settings() const { return settings_; }

    // Checks the request and answers it as the script, or else the state,
    // says. The messages it causes wait for flush(), so that a front end can
    // send them after the reply, as the service does.
    TesselAnswer handle(const TesselRequest& request) override;
    void flush() override { outbox_.flush(); }
    bool pushesWaiting() const override { return outbox_.waiting(); }

    // Fault controls. The script answers the next requests in order; beyond
    // it, the default (at first: served from the state).
    void enqueue(TesselScripted scripted, optional<TesselExpected> expected = std::nullopt);
    void setDefault(TesselScripted scripted);
    void setPushMode(TesselPushKind kind, TesselPushMode mode) { outbox_.setMode(kind, mode); }
    // Lets the held pushes of the kind go in the order asked; how many.
    std::size_t releasePushes(TesselPushKind kind, TesselRelease order = TesselRelease::AsHeld);
    void setKindMessageTypes(bool on);
    // Subscription requests beyond the script are served whatever the
    // default, answered with this body, and objects the service does not
    // hold are confirmed as well; nothing given turns it off.
    void confirmEverySubscription(optional<std::string> replyBody);
    // Down: requests fail as on a broken transport, nothing is pushed, and the
    // service forgets the subscriptions. The listener hears every change.
    void setTransportUp(bool up);
    bool transportUp() const override;

    // What the 404 of a missing sid or name carries as its code.
    void setNotFoundCode(const std::string& sidOrName, int code);

    // Seeding and reading back.
    std::string seed(const TesselSeed& seed);
    optional<TesselObject> object(const std::string& sid) const;
    // Whether the collection holds the item; no copy of the collection.
    bool hasItem(const std::string& sid, const TesselItemId& id) const;
    std::vector<TesselEvent> events(const std::string& sid) const;
    bool subscribed(const std::string& sid) const;
    // The JSON that an open of the object answers.
    nlohmann::json describe(const std::string& sid) const;
    std::string itemUrl(const std::string& sid, const TesselItemId& id) const;

    // Another client's writes: they change the state and reach this client
    // only as the events they cause. Each refusal is a TesselError.
    class Writer {
    public:
        explicit Writer(TesselService& service) : service_(service) {}
        // A document's data or a collection's context.
        void setData(const std::string& sid, nlohmann::json data);
        void remove(const std::string& sid);
        TesselItemId addItem(const std::string& sid, nlohmann::json data, optional<std::string> key = std::nullopt);
        void setItem(const std::string& sid, const TesselItemId& id, nlohmann::json data);
        void removeItem(const std::string& sid, const TesselItemId& id);
        // The message's sid.
        std::string publish(const std::string& sid, nlohmann::json data);

    private:
        template <typename Change>
        auto write(const std::string& sid, Change change);

        TesselService& service_;
    };
    Writer secondWriter() { return Writer(*this); }

private:
    TesselReply serve(const TesselRequest& request, const TesselRoute& route, std::vector<std::string>& failures);
    TesselObject& liveLocked(const std::string& sid);
    const TesselObject& liveLocked(const std::string& sid) const;
    void report(const std::vector<std::string>& failures);

    const TesselSettings settings_;
    mutable std::mutex mutex_;
    TesselStore store_;
    TesselOutbox outbox_;
    TesselEventLog log_;
    TesselEndpoints endpoints_;
    TesselFaults faults_;
    bool up_ = true;
    FailureHandler failureHandler_;
    ConnectionListener connectionListener_;
};

}  // namespace qrx::testing
