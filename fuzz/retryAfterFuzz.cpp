// Answers the first attempt of a Tessel activity with an arbitrary retryable
// reply and checks the wait before the second attempt. The input is the
// reply's headers, one name:value per line, up to an empty line; the rest is
// the reply's body. The "Retry-After" value (found under any spelling of the
// name) is read as the C library's text-to-integer conversion reads it and
// honoured from 1 to 179 seconds; any other value, or none, waits 4 seconds.
#include <cctype>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SyncExecutor.h"
#include "foundation/ZUri.h"
#include "foundation/constants.h"
#include "fuzz/support/properties.h"
#include "sync/core/IZSCoreDataActivityContext.h"
#include "sync/core/ZSCoreDataActivity.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/ScriptedTransport.h"
#include "transport/http/ZNHttpMethod.h"

namespace {

using qrx::fuzz::require;
using qrx::testing::ScriptedTransport;
using std::chrono::milliseconds;

class Context : public qrx::IZSCoreDataActivityContext {
public:
    explicit Context(std::weak_ptr<qrx::IZNHttpTransport> transport)
        : configuration_(std::make_shared<qrx::testing::FakeConfiguration>(
              // Room in the time budget for the longest honoured wait.
              std::map<std::string, std::string>{{qrx::config_keys::kTesselMaxRetryPeriodMs, "600000"}})),
          transport_(std::move(transport)) {}

    std::shared_ptr<qrx::IZDConfigurationProvider> getConfiguration() override { return configuration_; }
    std::weak_ptr<qrx::IZNHttpTransport> getTransport() override { return transport_; }
    std::weak_ptr<qrx::AbstractExecutor> getExecutor() override { return qrx::executors::Sync::instance(); }
    void onActivityFinished() override {}

private:
    std::shared_ptr<qrx::IZDConfigurationProvider> configuration_;
    std::weak_ptr<qrx::IZNHttpTransport> transport_;
};

// An activity whose every reply is retryable. Its waits are recorded, not
// armed: the test drives the attempts itself.
class RetryingActivity : public qrx::ZSCoreDataActivity {
public:
    RetryingActivity(std::shared_ptr<Context> context, std::shared_ptr<qrx::AbstractExecutor> executor)
        : ZSCoreDataActivity(std::move(context), std::move(executor), {}, 1, "RetryingActivity") {}

    struct Wait {
        milliseconds planned;  // before jitter
        milliseconds armed;
    };
    std::vector<Wait> waits;

    void attempt() { retrierAttempt(); }

protected:
    std::shared_ptr<qrx::ZNHttpRequest> craftRequest() override {
        qrx::ZNHttpHeaders headers;
        return createRequest(qrx::ZNHttpMethod::POST, qrx::ZUri(std::string_view("https://tessel.example.com/v3/Maps")),
                             "{}", headers);
    }
    int parseResponse(std::shared_ptr<qrx::ZNHttpResponse>, const std::string&) override { return kRetry; }
    void onError(const qrx::ZErrorInfo&) override {}
    void retryOperation(milliseconds delay) override { waits.push_back({currentDelay, delay}); }
};

struct ReplyInput {
    qrx::ZNHttpHeaders headers;
    std::string body;
};

ReplyInput readInput(std::string_view text) {
    ReplyInput input;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        input.headers.emplace(std::string(line.substr(0, colon)),
                              colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1)));
    }
    input.body = std::string(text);
    return input;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The exact name first, then the name in lower case, then any spelling, each
// time the first entry of that name.
std::string retryAfterValue(const qrx::ZNHttpHeaders& headers) {
    for (const char* name : {"Retry-After", "retry-after"}) {
        const auto found = headers.find(name);
        if (found != headers.end()) return found->second;
    }
    for (const auto& [name, value] : headers) {
        if (iequals(name, "Retry-After")) return value;
    }
    return {};
}

// As strtoll reads a C string: leading white space, a sign, digits; the text
// ends at its first NUL; beyond the range the value saturates.
long long textToInteger(const std::string& text) {
    size_t i = 0;
    const size_t end = text.find('\0');
    const size_t size = end == std::string::npos ? text.size() : end;
    while (i < size && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long magnitude = 0;
    bool saturated = false;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (magnitude > (static_cast<unsigned long long>(LLONG_MAX) + 1 - digit) / 10) saturated = true;
        if (!saturated) magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return saturated || magnitude > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MIN
                                                                                   : -static_cast<long long>(magnitude);
    return saturated || magnitude > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX
                                                                               : static_cast<long long>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplyInput input = readInput(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::shared_ptr<qrx::AbstractExecutor> executor = qrx::executors::Sync::instance().lock();
    auto transport = std::make_shared<ScriptedTransport>();
    transport->script(ScriptedTransport::Reply::http(503, input.body, "Service Unavailable", input.headers));
    auto context = std::make_shared<Context>(transport);
    auto activity = std::make_shared<RetryingActivity>(context, executor);

    activity->start();
    require(activity->waits.size() == 1 && activity->waits[0].planned == milliseconds(0),
            "the first attempt goes at once");
    activity->attempt();
    require(transport->sentCount() == 1, "the first attempt sends one request");
    require(activity->waits.size() == 2, "a retryable reply plans the second attempt");

    const long long seconds = textToInteger(retryAfterValue(input.headers));
    const milliseconds expected = seconds >= 1 && seconds <= 179 ? milliseconds(seconds * 1000) : milliseconds(4000);
    const RetryingActivity::Wait& wait = activity->waits[1];
    require(wait.planned == expected, "the second attempt waits as Retry-After says, else 4 seconds");
    const milliseconds spread(expected.count() / 5);
    require(wait.armed >= expected - spread && wait.armed <= expected + spread, "the jitter stays within 20 %");
    activity->cancel();
    return 0;
}
