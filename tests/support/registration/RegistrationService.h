#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/optional.h"

namespace qrx::testing {

// A request as any front end hands it over.
struct RegistrationRequest {
    std::string method;  // "POST", "DELETE", ...
    std::string url;
    std::multimap<std::string, std::string> headers;
    std::string body;
    optional<int64_t> timeoutMs;
};

// What the front end does with a request.
struct RegistrationAnswer {
    enum class Kind { Reply, TransportFailure, NoAnswer };
    Kind kind = Kind::Reply;
    int status = 200;
    std::string statusText;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer goes out

    static RegistrationAnswer reply(int status, std::string body = {});
    static RegistrationAnswer transportFailure();
    static RegistrationAnswer noAnswer();
    RegistrationAnswer after(std::chrono::milliseconds wait) const;
};

// The push-registration service simulated with real state: POST base?productId=…
// registers (201 {"id":"R<n>"}), DELETE base/<id>?productId=… removes one
// registration (204, or 404 for an id it does not hold), DELETE base?productId=…
// with a device body removes the device's registrations (200). Every request is
// checked (method, URL, exact headers, body bytes, timeout); each departure
// goes to the failure handler, and the service still answers what it can.
// Scripted answers (faults) take the next requests in order. Thread-safe; the
// failure handler is called without the lock held.
class RegistrationService {
public:
    using FailureHandler = std::function<void(const std::string& failure)>;

    static constexpr const char kProductId[] = "vorta_relays";

    explicit RegistrationService(std::string baseUrl, std::string productId = kProductId);

    void setFailureHandler(FailureHandler handler);
    RegistrationAnswer handle(const RegistrationRequest& request);

    // The next requests get these answers instead of the state's, in order.
    void enqueue(RegistrationAnswer scripted);
    // A 400 with the service's error body.
    static RegistrationAnswer badRequest(int code, const std::string& message);

    // Registration id to the body it was made from.
    std::map<std::string, nlohmann::json> registrations() const;
    std::vector<RegistrationRequest> received() const;
    std::size_t receivedCount() const;

    static std::string statusText(int status);

private:
    RegistrationAnswer serve(const RegistrationRequest& request, std::vector<std::string>& failures, bool apply);
    void checkJsonHeaders(const RegistrationRequest& request, std::vector<std::string>& failures) const;
    // The body parsed, or null with a failure when its bytes are not the
    // compact, key-ordered form.
    nlohmann::json checkedBody(const RegistrationRequest& request, std::vector<std::string>& failures) const;

    const std::string baseUrl_;
    const std::string productId_;
    mutable std::mutex mutex_;
    FailureHandler failureHandler_;
    std::deque<RegistrationAnswer> script_;
    std::map<std::string, nlohmann::json> registrations_;
    std::vector<RegistrationRequest> received_;
    int nextId_ = 1;
};

}  // namespace qrx::testing
