#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/optional.h"
#include "tests/support/tessel/tesselWire.h"

namespace qrx {
class ZUri;
}

namespace qrx::testing {

// A URL's query parts in order, percent-decoded.
using TesselQuery = std::vector<std::pair<std::string, std::string>>;

TesselQuery decodedQuery(const ZUri& uri);
// The value of the first part of that name.
optional<std::string> queryParam(const TesselQuery& query, const std::string& name);

// Where a request goes, read from its URL; path segments and query parts
// percent-decoded.
struct TesselRoute {
    enum class Target {
        Unknown,
        Objects,        // {kind path}: creates
        Object,         // {kind path}/{id}
        Items,          // /v3/Lists|Maps/{id}/Items
        Item,           // /v3/Lists|Maps/{id}/Items/{index or key}
        Context,        // /v3/Lists|Maps/{id}/Context
        Messages,       // /v3/Streams/{id}/Messages
        Subscriptions,  // /v4/Subscriptions
    };

    Target target = Target::Unknown;
    TesselKind kind = TesselKind::Document;
    std::string id;    // a sid or a unique name
    std::string item;  // a list index as text, or a map key
    TesselQuery query;

    optional<std::string> param(const std::string& name) const;
};

// Reads the route of an absolute URL; anything under no known path, or a URL
// that does not parse, is Unknown.
class TesselRouter {
public:
    static TesselRoute route(const std::string& url);

    // The URLs the service gives out under its address, and which route() reads back.
    explicit TesselRouter(std::string address) : address_(std::move(address)) {}
    std::string objectUrl(TesselKind kind, const std::string& sid) const;
    std::string itemsUrl(TesselKind kind, const std::string& sid) const;
    std::string itemUrl(TesselKind kind, const std::string& sid, const std::string& indexOrKey) const;
    std::string contextUrl(TesselKind kind, const std::string& sid) const;
    std::string messagesUrl(const std::string& sid) const;

private:
    std::string address_;
};

}  // namespace qrx::testing
