/*
 * Simulates a registration service in memory: a request is recorded, checked and routed by path
 * and method, and it changes the stored registrations only when accepted and not overridden by a
 * scripted answer. The checks append texts to one shared failure list; on the two routes that take
 * a body, a non-empty list turns the answer into a 400. One mutex guards the script, the state and
 * the record of requests, and the collected failures are reported after it is released.
 */
#include "tests/support/registration/RegistrationService.h"

#include <exception>
#include <set>
#include <utility>

namespace qrx::testing {
namespace {

constexpr int64_t kRequestTimeoutMs = 60000;
const std::set<std::string> kChannels = {"apn", "gcm", "fcm"};

// Compact text with non-ASCII characters left unescaped. The json type keeps object keys sorted,
// so {"b":1, "a":2} comes out as {"a":2,"b":1}; equal values therefore give equal bytes.
std::string canonical(const nlohmann::json& value) { return value.dump(-1, ' ', false); }

// Equal size plus every expected key present rules out extra keys. Anything but an object fails,
// so callers may index the keys after a true result.
bool hasExactKeys(const nlohmann::json& object, const std::set<std::string>& keys) {
    if (!object.is_object() || object.size() != keys.size()) return false;
    for (const auto& key : keys) {
        if (!object.contains(key)) return false;
    }
    return true;
}

void checkRegistrationBody(const nlohmann::json& body, std::vector<std::string>& failures) {
    // Stops here on a mismatch, because reading a missing key of a const json object below would
    // be undefined.
    if (!hasExactKeys(body, {"channel_type", "data", "endpoint_platform", "message_types", "version"})) {
        failures.push_back("registration body keys: " + canonical(body));
        return;
    }
    const nlohmann::json& channel = body["channel_type"];
    if (!channel.is_string() || !kChannels.count(channel.get<std::string>())) {
        failures.push_back("registration channel_type: " + canonical(channel));
    }
    const nlohmann::json& data = body["data"];
    if (!hasExactKeys(data, {"registration_id"}) || !data["registration_id"].is_string() ||
        data["registration_id"].get<std::string>().empty()) {
        failures.push_back("registration data: " + canonical(data));
    }
    if (!body["endpoint_platform"].is_string()) failures.push_back("registration endpoint_platform not a string");
    const nlohmann::json& types = body["message_types"];
    // Strictly ascending order also excludes duplicates: ["a","b"] passes, ["a","a"] and [] do
    // not. The loop ends at the first bad element, so the previous one is known to be a string
    // when compared.
    bool typesOk = types.is_array() && !types.empty();
    for (size_t i = 0; typesOk && i < types.size(); ++i) {
        typesOk = types[i].is_string() && (i == 0 || types[i - 1].get<std::string>() < types[i].get<std::string>());
    }
    if (!typesOk) failures.push_back("registration message_types (ascending, unique texts): " + canonical(types));
    const nlohmann::json& version = body["version"];
    // An unknown channel is held to version 3 as well, so one body can yield both a channel and a
    // version failure.
    const int expected = channel == "apn" ? 4 : 3;
    if (!version.is_number_integer() || version.get<int>() != expected) {
        failures.push_back("registration version: " + canonical(version));
    }
}

}  // namespace

RegistrationAnswer RegistrationAnswer::reply(int status, std::string body) {
    RegistrationAnswer answer;
    answer.status = status;
    answer.statusText = RegistrationService::statusText(status);
    answer.body = std::move(body);
    return answer;
}

RegistrationAnswer RegistrationAnswer::transportFailure() {
    RegistrationAnswer answer;
    answer.kind = Kind::TransportFailure;
    return answer;
}

RegistrationAnswer RegistrationAnswer::noAnswer() {
    RegistrationAnswer answer;
    answer.kind = Kind::NoAnswer;
    return answer;
}

// Works on a copy, so one answer can be reused with different delays.
RegistrationAnswer RegistrationAnswer::after(std::chrono::milliseconds wait) const {
    RegistrationAnswer answer = *this;
    answer.delay = wait;
    return answer;
}

RegistrationService::RegistrationService(std::string baseUrl, std::string productId)
    : baseUrl_(std::move(baseUrl)), productId_(std::move(productId)) {}

void RegistrationService::setFailureHandler(FailureHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    failureHandler_ = std::move(handler);
}

void RegistrationService::enqueue(RegistrationAnswer scripted) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(scripted));
}

// For example, code 1 and "Invalid request" give the body {"code":1,"message":"Invalid request"}.
RegistrationAnswer RegistrationService::badRequest(int code, const std::string& message) {
    return RegistrationAnswer::reply(400, canonical({{"code", code}, {"message", message}}));
}

std::string RegistrationService::statusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 503: return "Service Unavailable";
        default: return "Status " + std::to_string(status);
    }
}

std::map<std::string, nlohmann::json> RegistrationService::registrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_;
}

std::vector<RegistrationRequest> RegistrationService::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::size_t RegistrationService::receivedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

RegistrationAnswer RegistrationService::handle(const RegistrationRequest& request) {
    std::vector<std::string> failures;
    RegistrationAnswer answer;
    FailureHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(request);
        // Always checked; a scripted answer replaces what the state would say,
        // and the state stays as it was.
        const bool scripted = !script_.empty();
        answer = serve(request, failures, !scripted);
        if (scripted) {
            answer = std::move(script_.front());
            script_.pop_front();
        }
        // Copied under the lock and called after it, so a handler may call back into this service
        // without deadlocking on the mutex.
        handler = failureHandler_;
    }
    if (handler) {
        for (const auto& failure : failures) handler(request.method + " " + request.url + ": " + failure);
    }
    return answer;
}

void RegistrationService::checkJsonHeaders(const RegistrationRequest& request,
                                           std::vector<std::string>& failures) const {
    const std::multimap<std::string, std::string> expected = {{"Content-Length", std::to_string(request.body.size())},
                                                              {"Content-Type", "application/json"}};
    // Whole-map equality: a missing, extra, repeated or differently cased header fails. A body of
    // 27 bytes needs Content-Length "27".
    if (request.headers != expected) {
        std::string seen;
        for (const auto& [name, value] : request.headers) seen += name + "=" + value + "; ";
        failures.push_back("headers: " + seen);
    }
}

nlohmann::json RegistrationService::checkedBody(const RegistrationRequest& request,
                                                std::vector<std::string>& failures) const {
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(request.body);
    } catch (const std::exception&) {
        failures.push_back("body is not JSON: " + request.body);
        return nullptr;
    }
    // Serialising the parsed value again exposes any difference in spacing or key order: {"a": 1}
    // comes back as {"a":1} and is refused.
    if (canonical(body) != request.body) {
        failures.push_back("body bytes not compact with ordered keys: " + request.body);
        return nullptr;
    }
    return body;
}

// Called with the lock held; the state changes only for a request it accepts.
RegistrationAnswer RegistrationService::serve(const RegistrationRequest& request, std::vector<std::string>& failures,
                                              bool apply) {
    if (request.timeoutMs != optional<int64_t>(kRequestTimeoutMs)) failures.push_back("timeout not 60000 ms");
    const std::string query = "?productId=" + productId_;
    // Without a '?', `path` becomes the whole URL, and the npos test below must come first because
    // substr(npos) would throw.
    const size_t mark = request.url.find('?');
    const std::string path = request.url.substr(0, mark);
    if (mark == std::string::npos || request.url.substr(mark) != query) {
        failures.push_back("query is not " + query);
    }
    if (path == baseUrl_ && request.method == "POST") {
        checkJsonHeaders(request, failures);
        nlohmann::json body = checkedBody(request, failures);
        if (!body.is_null()) checkRegistrationBody(body, failures);
        // The list also holds timeout and query failures from above, so those alone are enough for
        // a 400.
        if (!failures.empty()) return RegistrationAnswer::reply(400, badRequest(1, "Invalid request").body);
        // A dry run leaves here, before an id is used up; handle() then puts the scripted answer
        // in place of this one.
        if (!apply) return RegistrationAnswer::reply(201);
        // Ids run R1, R2 and so on; the counter never goes back, so a removed id is not given out
        // again.
        const std::string id = "R" + std::to_string(nextId_++);
        registrations_[id] = body;
        return RegistrationAnswer::reply(201, canonical({{"id", id}}));
    }
    if (path == baseUrl_ && request.method == "DELETE") {
        checkJsonHeaders(request, failures);
        nlohmann::json body = checkedBody(request, failures);
        if (!body.is_null() && (!hasExactKeys(body, {"address", "binding_type"}) || !body["address"].is_string() ||
                                !body["binding_type"].is_string() ||
                                !kChannels.count(body["binding_type"].get<std::string>()))) {
            failures.push_back("device body: " + request.body);
        }
        if (!failures.empty()) return RegistrationAnswer::reply(400, badRequest(1, "Invalid request").body);
        // Address and channel must both match, so the same address under another channel stays.
        // With `apply` false the loop never starts. Finding no match is still a 200.
        for (auto it = registrations_.begin(); apply && it != registrations_.end();) {
            const nlohmann::json& held = it->second;
            const bool device = held["data"]["registration_id"] == body["address"] &&
                                held["channel_type"] == body["binding_type"];
            it = device ? registrations_.erase(it) : std::next(it);
        }
        return RegistrationAnswer::reply(200);
    }
    const std::string prefix = baseUrl_ + "/";
    // The prefix includes the slash, so the bare base path does not match. Failures noted on this
    // route are reported but do not change the answer: a removal with a stray header still deletes
    // and gives 204.
    if (path.compare(0, prefix.size(), prefix) == 0 && request.method == "DELETE") {
        if (!request.headers.empty()) failures.push_back("headers on a removal by id");
        if (!request.body.empty()) failures.push_back("body on a removal by id: " + request.body);
        const std::string id = path.substr(prefix.size());
        // An unknown id is a normal 404, not a failed check.
        if (registrations_.count(id) == 0) return RegistrationAnswer::reply(404);
        if (apply) registrations_.erase(id);
        return RegistrationAnswer::reply(204);
    }
    // Reached, for example, by a GET on the base path; unlike the 404 above, this one is also
    // reported as a failure.
    failures.push_back("no such route");
    return RegistrationAnswer::reply(404);
}

}  // namespace qrx::testing
