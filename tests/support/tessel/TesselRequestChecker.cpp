#include "tests/support/tessel/TesselRequestChecker.h"

#include <algorithm>

#include "foundation/jsonInput.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using Target = TesselRoute::Target;
using namespace tessel_wire;

using Type = TesselValueType;
using Key = TesselBodyKey;

// What one request may carry.
struct Rule {
    bool known = false;   // the service serves this method on this route
    bool hasBody = false;
    std::vector<Key> keys;
    std::vector<const char*> params;
    bool ifMatch = false;
};

bool isCollection(TesselKind kind) { return kind == TesselKind::List || kind == TesselKind::Map; }

Rule ruleFor(const TesselRoute& route, const std::string& method) {
    Rule rule;
    const bool get = method == "GET";
    const bool post = method == "POST";
    const bool remove = method == "DELETE";
    const Key data{"data", Type::Any, false};
    const Key ttl{"ttl", Type::Integer, false};
    const Key uniqueName{"unique_name", Type::Text, false};
    const Key purpose{"purpose", Type::Text, false};
    switch (route.target) {
        case Target::Objects:
            if (!post) break;
            rule.known = rule.hasBody = true;
            if (route.kind == TesselKind::Document) rule.keys = {data, purpose, ttl, uniqueName};
            if (route.kind == TesselKind::Stream) rule.keys = {ttl, uniqueName};
            if (isCollection(route.kind)) rule.keys = {{"context", Type::Any, false}, purpose, ttl, uniqueName};
            break;
        case Target::Object:
            rule.known = get || post || remove;
            rule.hasBody = post;
            if (get && isCollection(route.kind)) rule.params = {"Include"};
            if (post) rule.keys = route.kind == TesselKind::Document ? std::vector<Key>{data, ttl} : std::vector<Key>{ttl};
            rule.ifMatch = post && route.kind == TesselKind::Document;
            break;
        case Target::Messages:
            rule.known = rule.hasBody = post;
            rule.keys = {data};
            break;
        case Target::Context:
            rule.known = get || post;
            rule.hasBody = post;
            rule.keys = {data};
            rule.params = {"Metadata"};
            break;
        case Target::Items:
            rule.known = get || post;
            rule.hasBody = post;
            if (route.kind == TesselKind::Map) {
                rule.keys = {data, {"key", Type::Text, true}, ttl};
            } else {
                rule.keys = {data, ttl};
            }
            if (get) rule.params = {"Order", "PageSize", "Bounds", "From", "Index", "Key"};
            break;
        case Target::Item:
            rule.known = post || remove;
            rule.hasBody = post;
            rule.keys = {data, ttl};
            rule.ifMatch = post;
            break;
        case Target::Subscriptions:
            rule.known = rule.hasBody = post;
            rule.keys = {{"action", Type::Text, true},          {"correlation_id", Type::Integer, true},
                         {"event_protocol_version", Type::Integer, false}, {"reason", Type::Text, false},
                         {"requests", Type::Array, true},       {"retried_requests", Type::Integer, false},
                         {"ttl_in_s", Type::Integer, false}};
            break;
        case Target::Unknown:
            break;
    }
    return rule;
}

bool hasType(const json& value, Type type) {
    switch (type) {
        case Type::Any: return true;
        case Type::Text: return value.is_string();
        case Type::Integer: return value.is_number_integer();
        case Type::IntegerOrNull: return value.is_number_integer() || value.is_null();
        case Type::Array: return value.is_array();
        case Type::Object: return value.is_object();
        case Type::TextList:
            return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_string(); });
    }
    return false;
}

const char* typeName(Type type) {
    switch (type) {
        case Type::Any: return "any value";
        case Type::Text: return "a string";
        case Type::Integer: return "an integer";
        case Type::IntegerOrNull: return "an integer or null";
        case Type::Array: return "an array";
        case Type::Object: return "an object";
        case Type::TextList: return "an array of strings";
    }
    return "";
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "RQ" and 32 lower-case hexadecimal digits.
bool isRequestId(const std::string& text) {
    return text.size() == 34 && text.compare(0, 2, "RQ") == 0 && std::all_of(text.begin() + 2, text.end(), isLowerHex);
}

std::string subject(const TesselRequest& request) { return "request " + request.method + " " + request.url; }

}  // namespace

void TesselRequestChecker::checkHeaders(const TesselRequest& request, std::vector<std::string>& failures) {
    const std::string url = request.url;
    auto ids = request.headers.equal_range(kRequestIdHeader);
    if (ids.first == ids.second) failures.push_back("request to " + url + " has no " + kRequestIdHeader);
    for (auto it = ids.first; it != ids.second; ++it) {
        if (!isRequestId(it->second)) {
            failures.push_back("request to " + url + " has the " + kRequestIdHeader + " " + it->second +
                               ", not RQ and 32 lower-case hexadecimal digits");
        }
    }
    auto types = request.headers.equal_range(kContentTypeHeader);
    if (types.first == types.second) failures.push_back("request to " + url + " has no " + kContentTypeHeader);
    for (auto it = types.first; it != types.second; ++it) {
        if (it->second != kJsonContentType) {
            failures.push_back("request to " + url + " has the " + kContentTypeHeader + " " + it->second + ", not " +
                               kJsonContentType);
        }
    }
}

bool TesselRequestChecker::isIfMatchValue(const std::string& value) {
    return value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
           value.find('"', 1) == value.size() - 1;
}

bool TesselRequestChecker::checkRoute(const TesselRequest& request, const TesselRoute& route, json& body,
                                      std::vector<std::string>& failures) {
    body = json::object();
    const Rule rule = ruleFor(route, request.method);
    if (!rule.known) {
        failures.push_back(subject(request) + ": the service serves no such request");
        return false;
    }
    checkParams(subject(request), route.query, rule.params, failures);
    const auto ifMatch = request.headers.equal_range(kIfMatchHeader);
    for (auto it = ifMatch.first; it != ifMatch.second; ++it) {
        if (!rule.ifMatch) {
            failures.push_back(subject(request) + ": unexpected " + kIfMatchHeader);
        } else if (!isIfMatchValue(it->second)) {
            failures.push_back(subject(request) + ": " + kIfMatchHeader + " " + it->second +
                               " is not a revision in double quotes");
        }
    }
    if (!rule.hasBody) {
        if (!request.body.empty()) failures.push_back(subject(request) + " carries a body: " + request.body);
        return true;
    }
    if (request.body.empty()) {
        failures.push_back(subject(request) + " carries no body");
        return true;
    }
    checkJsonBody(subject(request), request.body, rule.keys, body, failures);
    return true;
}

void TesselRequestChecker::checkJsonBody(const std::string& subject, const std::string& text,
                                         const std::vector<TesselBodyKey>& keys, json& body,
                                         std::vector<std::string>& failures) {
    json parsed;
    try {
        parsed = parseJsonInput(text);
    } catch (const json::exception& error) {
        failures.push_back(subject + ": the body is not JSON (" + error.what() + "): " + text);
        return;
    }
    if (!parsed.is_object()) {
        failures.push_back(subject + ": the body is not a JSON object: " + text);
        return;
    }
    for (const auto& member : parsed.items()) {
        const std::string& name = member.key();
        auto key = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return name == k.name; });
        if (key == keys.end()) {
            failures.push_back(subject + ": unexpected key \"" + name + "\" in " + text);
        } else if (!hasType(member.value(), key->type)) {
            failures.push_back(subject + ": \"" + name + "\" is not " + typeName(key->type) + " in " + text);
        }
    }
    for (const Key& key : keys) {
        if (key.required && !parsed.contains(key.name)) {
            failures.push_back(subject + ": no \"" + key.name + "\" in " + text);
        }
    }
    body = std::move(parsed);
}

void TesselRequestChecker::checkParams(const std::string& subject, const TesselQuery& query,
                                       const std::vector<const char*>& params, std::vector<std::string>& failures) {
    for (const auto& [name, value] : query) {
        if (std::find(params.begin(), params.end(), name) == params.end()) {
            failures.push_back(subject + ": unexpected query parameter " + name + "=" + value);
        }
    }
}

}  // namespace qrx::testing
