#include "tests/support/tessel/TesselRouter.h"

#include <exception>

#include "foundation/ZUri.h"

namespace qrx::testing {
namespace {

using Target = TesselRoute::Target;

bool kindOfPath(const std::string& name, TesselKind& kind) {
    static const std::pair<const char*, TesselKind> kKinds[] = {{"Documents", TesselKind::Document},
                                                                {"Streams", TesselKind::Stream},
                                                                {"Lists", TesselKind::List},
                                                                {"Maps", TesselKind::Map}};
    for (const auto& [text, value] : kKinds) {
        if (name == text) {
            kind = value;
            return true;
        }
    }
    return false;
}

std::vector<std::string> segmentsOf(const std::string& path) {
    std::vector<std::string> segments;
    size_t start = path.empty() || path[0] != '/' ? 0 : 1;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const size_t stop = end == std::string::npos ? path.size() : end;
        segments.push_back(path.substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return segments;
}

bool isCollection(TesselKind kind) { return kind == TesselKind::List || kind == TesselKind::Map; }

}  // namespace

TesselQuery decodedQuery(const ZUri& uri) {
    TesselQuery query;
    for (const auto& [key, value] : uri.query()) {
        query.emplace_back(tessel_wire::percentDecode(key), tessel_wire::percentDecode(value));
    }
    return query;
}

optional<std::string> queryParam(const TesselQuery& query, const std::string& name) {
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

optional<std::string> TesselRoute::param(const std::string& name) const { return queryParam(query, name); }

TesselRoute TesselRouter::route(const std::string& url) {
    TesselRoute route;
    std::vector<std::string> segments;
    try {
        const ZUri uri(url);
        route.query = decodedQuery(uri);
        segments = segmentsOf(uri.path().value_or(std::string()));
    } catch (const std::exception&) {
        return route;
    }
    // The service may sit under a path of its own address.
    size_t at = 0;
    while (at < segments.size() && segments[at] != "v3" && segments[at] != "v4") ++at;
    if (at == segments.size()) return route;
    const std::vector<std::string> rest(segments.begin() + static_cast<std::ptrdiff_t>(at) + 1, segments.end());
    if (segments[at] == "v4") {
        if (rest.size() == 1 && rest[0] == "Subscriptions") route.target = Target::Subscriptions;
        return route;
    }
    if (rest.empty() || !kindOfPath(rest[0], route.kind)) return route;
    if (rest.size() == 1) {
        route.target = Target::Objects;
        return route;
    }
    route.id = tessel_wire::percentDecode(rest[1]);
    if (route.id.empty()) return route;
    if (rest.size() == 2) {
        route.target = Target::Object;
    } else if (rest.size() == 3 && rest[2] == "Messages" && route.kind == TesselKind::Stream) {
        route.target = Target::Messages;
    } else if (rest.size() == 3 && rest[2] == "Context" && isCollection(route.kind)) {
        route.target = Target::Context;
    } else if (rest.size() == 3 && rest[2] == "Items" && isCollection(route.kind)) {
        route.target = Target::Items;
    } else if (rest.size() == 4 && rest[2] == "Items" && isCollection(route.kind) && !rest[3].empty()) {
        route.target = Target::Item;
        route.item = tessel_wire::percentDecode(rest[3]);
    }
    return route;
}

std::string TesselRouter::objectUrl(TesselKind kind, const std::string& sid) const {
    ZUri uri(address_);
    uri.appendPath(tessel_wire::kindPath(kind));
    uri.appendPathSegment(sid);
    return uri.toString();
}

std::string TesselRouter::itemsUrl(TesselKind kind, const std::string& sid) const {
    return objectUrl(kind, sid) + "/Items";
}

std::string TesselRouter::itemUrl(TesselKind kind, const std::string& sid, const std::string& indexOrKey) const {
    return ZUri(itemsUrl(kind, sid)).withPathSegment(indexOrKey).toString();
}

std::string TesselRouter::contextUrl(TesselKind kind, const std::string& sid) const {
    return objectUrl(kind, sid) + "/Context";
}

std::string TesselRouter::messagesUrl(const std::string& sid) const {
    return objectUrl(TesselKind::Stream, sid) + "/Messages";
}

}  // namespace qrx::testing
