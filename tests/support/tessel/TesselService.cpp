#include "tests/support/tessel/TesselService.h"

#include "tests/support/tessel/TesselError.h"
#include "tests/support/tessel/TesselRequestChecker.h"
#include "tests/support/tessel/TesselRouter.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using namespace tessel_wire;

TesselReply errorReply(int status, int code, const std::string& message, const json& extra = json::object()) {
    json body = errorBody(code, message);
    body.update(extra);
    return {status, {{kContentTypeHeader, kReplyContentType}}, body.dump()};
}

}  // namespace

TesselService::TesselService(TesselSettings settings)
    : settings_(std::move(settings)), log_(outbox_), endpoints_(store_, log_, outbox_, settings_) {}

void TesselService::setFailureHandler(FailureHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    failureHandler_ = std::move(handler);
}

void TesselService::setConnectionListener(ConnectionListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectionListener_ = std::move(listener);
}

void TesselService::setClock(TesselStore::Clock clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_.setClock(std::move(clock));
}

void TesselService::report(const std::vector<std::string>& failures) {
    if (failures.empty()) return;
    FailureHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = failureHandler_;
    }
    if (!handler) return;
    for (const std::string& failure : failures) handler(failure);
}

TesselAnswer TesselService::handle(const TesselRequest& request) {
    std::vector<std::string> failures;
    TesselAnswer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        TesselRequestChecker::checkHeaders(request, failures);
        if (!up_) {
            answer = transportDownAnswer();
        } else {
            const TesselRoute route = TesselRouter::route(request.url);
            const bool beyondScript = faults_.scriptEmpty();
            auto [scripted, expected] = faults_.next();
            if (beyondScript && endpoints_.confirmsEverySubscription() &&
                route.target == TesselRoute::Target::Subscriptions) {
                scripted = TesselScripted::served();
            }
            if (expected) TesselFaults::check(request, *expected, failures);
            TesselReply served;
            if (scripted.kind == TesselScripted::Kind::Serve || scripted.applied) {
                served = serve(request, route, failures);
            }
            answer = answerOf(scripted, std::move(served));
        }
    }
    report(failures);
    return answer;
}

TesselReply TesselService::serve(const TesselRequest& request, const TesselRoute& route,
                                 std::vector<std::string>& failures) {
    json body;
    const size_t before = failures.size();
    if (!TesselRequestChecker::checkRoute(request, route, body, failures)) {
        return route.target == TesselRoute::Target::Unknown
                   ? errorReply(404, kNotFoundCode, "No such resource")
                   : errorReply(405, kMalformedRequestCode, "Method not allowed");
    }
    if (failures.size() > before) return errorReply(400, kMalformedRequestCode, failures.back());
    try {
        return endpoints_.serve(request, route, body, failures);
    } catch (const TesselError& error) {
        return errorReply(error.status, error.code, error.what(), error.extra);
    } catch (const json::exception& error) {
        failures.push_back("request " + request.method + " " + request.url + ": " + error.what());
        return errorReply(400, kMalformedRequestCode, error.what());
    }
}

void TesselService::enqueue(TesselScripted scripted, optional<TesselExpected> expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.enqueue(std::move(scripted), std::move(expected));
}

void TesselService::setDefault(TesselScripted scripted) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.setDefault(std::move(scripted));
}

std::size_t TesselService::releasePushes(TesselPushKind kind, TesselRelease order) {
    const std::size_t released = outbox_.release(kind, order);
    outbox_.flush();
    return released;
}

void TesselService::setKindMessageTypes(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.setKindMessageTypes(on);
}

void TesselService::confirmEverySubscription(optional<std::string> replyBody) {
    std::lock_guard<std::mutex> lock(mutex_);
    endpoints_.setSubscriptionReply(std::move(replyBody));
}

void TesselService::setTransportUp(bool up) {
    ConnectionListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (up_ == up) return;
        up_ = up;
        outbox_.setOpen(up);
        if (!up) log_.unsubscribeAll();
        listener = connectionListener_;
    }
    if (listener) listener(up);
}

bool TesselService::transportUp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return up_;
}

void TesselService::setNotFoundCode(const std::string& sidOrName, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_.setNotFoundCode(sidOrName, code);
}

std::string TesselService::seed(const TesselSeed& seed) {
    std::string sid;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        TesselCreate create;
        create.kind = seed.kind;
        if (!seed.sid.empty()) create.sid = seed.sid;
        create.uniqueName = seed.uniqueName;
        create.data = seed.data;
        TesselObject& object = store_.create(create);
        sid = object.sid;
        for (const json& data : seed.items) log_.record(object, store_.insertItem(object, std::nullopt, data, {}).second);
        for (const auto& [key, data] : seed.entries) log_.record(object, store_.insertItem(object, key, data, {}).second);
    }
    outbox_.flush();
    return sid;
}

optional<TesselObject> TesselService::object(const std::string& sid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const TesselObject* found = store_.findBySid(sid);
    if (!found) return std::nullopt;
    return *found;
}

bool TesselService::hasItem(const std::string& sid, const TesselItemId& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const TesselObject* found = store_.findBySid(sid);
    return found && found->items.count(id) > 0;
}

std::vector<TesselEvent> TesselService::events(const std::string& sid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.history(sid);
}

bool TesselService::subscribed(const std::string& sid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.subscribed(sid);
}

TesselObject& TesselService::liveLocked(const std::string& sid) {
    TesselObject* object = store_.findBySid(sid);
    if (!object || object->removed) throw TesselError(404, kNotFoundCode, "Object " + sid + " not found");
    return *object;
}

const TesselObject& TesselService::liveLocked(const std::string& sid) const {
    return const_cast<TesselService*>(this)->liveLocked(sid);
}

json TesselService::describe(const std::string& sid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endpoints_.describe(liveLocked(sid));
}

std::string TesselService::itemUrl(const std::string& sid, const TesselItemId& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endpoints_.itemUrl(liveLocked(sid), id);
}

template <typename Change>
auto TesselService::Writer::write(const std::string& sid, Change change) {
    struct Flush {
        TesselOutbox& outbox;
        ~Flush() { outbox.flush(); }
    } flush{service_.outbox_};
    std::lock_guard<std::mutex> lock(service_.mutex_);
    return change(service_.liveLocked(sid));
}

void TesselService::Writer::setData(const std::string& sid, json data) {
    write(sid, [&](TesselObject& object) { service_.log_.record(object, service_.store_.writeData(object, data)); });
}

void TesselService::Writer::remove(const std::string& sid) {
    write(sid, [&](TesselObject& object) { service_.log_.record(object, service_.store_.remove(object)); });
}

TesselItemId TesselService::Writer::addItem(const std::string& sid, json data, optional<std::string> key) {
    return write(sid, [&](TesselObject& object) {
        auto [item, event] = service_.store_.insertItem(object, key, std::move(data), std::nullopt);
        service_.log_.record(object, event);
        return item->id;
    });
}

void TesselService::Writer::setItem(const std::string& sid, const TesselItemId& id, json data) {
    write(sid, [&](TesselObject& object) {
        TesselItem& item = service_.store_.item(object, id);
        service_.log_.record(object, service_.store_.writeItem(object, item, std::move(data)));
    });
}

void TesselService::Writer::removeItem(const std::string& sid, const TesselItemId& id) {
    write(sid, [&](TesselObject& object) { service_.log_.record(object, service_.store_.removeItem(object, id)); });
}

std::string TesselService::Writer::publish(const std::string& sid, json data) {
    return write(sid, [&](TesselObject& object) {
        const TesselEvent event = service_.store_.publish(object, std::move(data));
        service_.log_.record(object, event);
        return event.payload.at("message_sid").get<std::string>();
    });
}

}  // namespace qrx::testing
