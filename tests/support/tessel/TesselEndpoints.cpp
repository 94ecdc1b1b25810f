/*
 * Turns a routed request into a read or a change of the store and a JSON reply. serve picks the
 * handler by the route's target; the handler looks up the object, applies the change, passes the
 * resulting event to the event log and describes the object as it then stands. A refusal is thrown
 * from whatever depth finds it, so the checks that can refuse a write stand before it.
 * Subscription requests differ: a bad entry joins the failures while the others go on, and the
 * confirmations travel through the outbox, apart from the direct reply.
 */
#include "tests/support/tessel/TesselEndpoints.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <vector>

#include "foundation/jsonInput.h"
#include "tests/support/tessel/TesselError.h"
#include "tests/support/tessel/TesselRequestChecker.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using Target = TesselRoute::Target;
using namespace tessel_wire;

json dateJson(const optional<int64_t>& date) { return date ? json(formatDate(*date)) : json(nullptr); }

json textOrNull(const optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

[[noreturn]] void malformed(const std::string& what) { throw TesselError(400, kMalformedRequestCode, what); }

// An absent "ttl" stays distinct from 0: updates skip the expiry write for the first and pass the
// second to the store.
optional<int32_t> ttlOf(const json& body) {
    if (!body.contains("ttl")) return std::nullopt;
    return jsonInteger<int32_t>(body.at("ttl"));
}

// An absent member and an explicit null come out the same. Callers that must tell them apart test
// contains first, as the document and item updates do.
json dataOf(const json& body, const char* key = "data") { return body.contains(key) ? body.at(key) : json(nullptr); }

// 412 unless the write's "If-Match" names the current revision (or there is none).
void checkRevision(const TesselRequest& request, int64_t revision) {
    auto ifMatch = request.headers.find(kIfMatchHeader);
    if (ifMatch == request.headers.end()) return;
    std::string expected = ifMatch->second;
    // A value in If-Match form loses its first and last character before the comparison; any other
    // is compared as it stands. The comparison is of texts, not of numbers.
    if (TesselRequestChecker::isIfMatchValue(expected)) expected = expected.substr(1, expected.size() - 2);
    if (expected != TesselStore::revisionText(revision)) {
        throw TesselError(412, kPreconditionFailedCode,
                          "The revision is " + TesselStore::revisionText(revision) + ", not " + expected);
    }
}

// The inverse of itemIdOf for a given collection: list index 5 becomes "5" in a URL or token, and
// itemIdOf reads it back as 5.
std::string idText(const TesselItemId& id) {
    if (const int64_t* index = std::get_if<int64_t>(&id)) return std::to_string(*index);
    return std::get<std::string>(id);
}

}  // namespace

std::string TesselEndpoints::itemUrl(const TesselObject& collection, const TesselItemId& id) const {
    return urls_.itemUrl(collection.kind, collection.sid, idText(id));
}

json TesselEndpoints::describe(const TesselObject& object) const {
    json description = {{"sid", object.sid},
                        {"url", urls_.objectUrl(object.kind, object.sid)},
                        {"unique_name", textOrNull(object.uniqueName)},
                        {"date_created", formatDate(object.dateCreated)},
                        {"date_updated", formatDate(object.dateUpdated)},
                        {"date_expires", dateJson(object.dateExpires)}};
    switch (object.kind) {
        case TesselKind::Document:
            description["revision"] = TesselStore::revisionText(object.revision);
            description["last_event_id"] = object.lastEventId;
            description["data"] = object.data;
            break;
        case TesselKind::Stream:
            description["links"] = {{"messages", urls_.messagesUrl(object.sid)}};
            break;
        // The data of a list or map is left out of its description; it is read through the
        // context, which contextJson builds.
        case TesselKind::List:
        case TesselKind::Map:
            description["revision"] = TesselStore::revisionText(object.revision);
            description["last_event_id"] = object.lastEventId;
            description["purpose"] = textOrNull(object.purpose);
            description["links"] = {{"items", urls_.itemsUrl(object.kind, object.sid)},
                                    {"context", urls_.contextUrl(object.kind, object.sid)}};
            break;
    }
    return description;
}

json TesselEndpoints::describeItem(const TesselObject& collection, const TesselItem& item) const {
    return {{collection.kind == TesselKind::List ? "index" : "key", TesselStore::itemIdJson(item.id)},
            {"url", itemUrl(collection, item.id)},
            {"revision", TesselStore::revisionText(item.revision)},
            {"last_event_id", item.lastEventId},
            {"data", item.data},
            {"date_created", formatDate(item.dateCreated)},
            {"date_updated", formatDate(item.dateUpdated)},
            {"date_expires", dateJson(item.dateExpires)}};
}

TesselItemId TesselEndpoints::itemIdOf(const TesselObject& collection, const std::string& text) const {
    // A map takes the text as it is, so "12" stays a string key there, while a list turns it into
    // the number 12.
    if (collection.kind == TesselKind::Map) return text;
    // Eighteen digits at most fit in an int64_t, so stoll below cannot overflow. Signs and spaces
    // are refused, and leading zeros are dropped: "007" is index 7. The cast is needed because
    // isdigit is undefined for negative char values.
    const bool digits = !text.empty() && text.size() <= 18 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (!digits) malformed("Index " + text + " is not a number");
    return static_cast<int64_t>(std::stoll(text));
}

json TesselEndpoints::contextJson(const TesselObject& collection, bool withDate) const {
    json metadata = {{"revision", TesselStore::revisionText(collection.revision)},
                     {"last_event_id", collection.lastEventId}};
    if (withDate) metadata["date_updated"] = formatDate(collection.dateUpdated);
    return {{"data", collection.data}, {kindWord(collection.kind), std::move(metadata)}};
}

TesselReply TesselEndpoints::serve(const TesselRequest& request, const TesselRoute& route, const json& body,
                                   std::vector<std::string>& failures) {
    switch (route.target) {
        case Target::Objects: return create(route.kind, body);
        case Target::Object: return object(request, route, body);
        case Target::Messages: return publish(route, body);
        case Target::Context: return context(request, route, body);
        // Only GET is told apart, and any other method inserts, so the route's checks must have
        // let through no more than the methods meant here.
        case Target::Items: return request.method == "GET" ? query(route) : insert(route, body);
        case Target::Item: return item(request, route, body);
        case Target::Subscriptions: return subscriptions(body, failures);
        case Target::Unknown: break;
    }
    throw TesselError(404, kNotFoundCode, "No such resource");
}

TesselReply TesselEndpoints::create(TesselKind kind, const json& body) {
    TesselCreate create;
    create.kind = kind;
    if (body.contains("unique_name")) create.uniqueName = body.at("unique_name").get<std::string>();
    if (body.contains("purpose")) create.purpose = body.at("purpose").get<std::string>();
    // A document brings its first value as "data", the other kinds as "context".
    create.data = dataOf(body, kind == TesselKind::Document ? "data" : "context");
    create.ttl = ttlOf(body);
    // No event is recorded for a creation, unlike for the later writes.
    const TesselObject& made = store_.create(create);
    TesselHeaders headers;
    if (kind == TesselKind::List || kind == TesselKind::Map) {
        headers.emplace(kLocationHeader, urls_.objectUrl(kind, made.sid));
    }
    return jsonReply(201, describe(made), std::move(headers));
}

TesselReply TesselEndpoints::object(const TesselRequest& request, const TesselRoute& route, const json& body) {
    TesselObject& object = store_.live(route.kind, route.id);
    if (request.method == "GET") {
        json description = describe(object);
        if (const auto include = route.param("Include")) {
            if (*include != "items") malformed("Include=" + *include);
            json items = json::array();
            for (const auto& [id, item] : object.items) {
                // An open includes at most the default page, whatever the query says; the items
                // query reaches the rest.
                if (items.size() >= static_cast<size_t>(settings_.pageSize)) break;
                items.push_back(describeItem(object, item));
            }
            description["items"] = std::move(items);
        }
        return jsonReply(200, description);
    }
    if (request.method == "DELETE") {
        // The object's sid and kind are still read after the removal, so the store has to keep the
        // object. Removed ones are told by their removed flag, which subscriptions tests.
        record(object, store_.remove(object));
        return {204, {}, {}};
    }
    // Checked before the expiry and the data are written, so that a 412 leaves both as they were.
    if (object.kind == TesselKind::Document) checkRevision(request, object.revision);
    if (const auto ttl = ttlOf(body)) store_.writeTtl(object, *ttl);
    // For the other kinds "data" in the body is ignored and at most the expiry changes. An expiry
    // change by itself records no event.
    if (object.kind == TesselKind::Document && body.contains("data")) {
        record(object, store_.writeData(object, body.at("data")));
    }
    return jsonReply(200, describe(object));
}

TesselReply TesselEndpoints::publish(const TesselRoute& route, const json& body) {
    TesselObject& stream = store_.live(TesselKind::Stream, route.id);
    const TesselEvent event = store_.publish(stream, dataOf(body));
    record(stream, event);
    // The sid comes from the event's payload, so the publisher's reply names the same message as
    // the push to subscribers.
    return jsonReply(201, {{"sid", event.payload.at("message_sid")}});
}

TesselReply TesselEndpoints::context(const TesselRequest& request, const TesselRoute& route, const json& body) {
    TesselObject& collection = store_.live(route.kind, route.id);
    // Checked ahead of both the read and the write, so a parameter naming another kind changes
    // nothing.
    if (const auto metadata = route.param("Metadata")) {
        if (*metadata != kindWord(collection.kind)) malformed("Metadata=" + *metadata);
    }
    if (request.method == "GET") return jsonReply(200, contextJson(collection, false));
    // The context is replaced whole: "{}" sets it to null.
    record(collection, store_.writeData(collection, dataOf(body)));
    // Built after the write, so the reply carries the revision and event id that the write left
    // behind.
    return jsonReply(200, contextJson(collection, true));
}

TesselReply TesselEndpoints::insert(const TesselRoute& route, const json& body) {
    TesselObject& collection = store_.live(route.kind, route.id);
    optional<std::string> key;
    if (body.contains("key")) key = body.at("key").get<std::string>();
    // A taken key is refused before the store is touched, and the refusal links to the item that
    // holds it. An insert without a key skips this test.
    if (key && collection.items.count(*key) > 0) {
        throw TesselError(409, kAlreadyExistsCode, "Item " + *key + " exists already",
                          {{"links", {{"item", itemUrl(collection, *key)}}}});
    }
    auto [item, event] = store_.insertItem(collection, key, dataOf(body), ttlOf(body));
    record(collection, event);
    // Taken from the stored item rather than from the request, because an insert without a key
    // learns its id from the store.
    const std::string url = itemUrl(collection, item->id);
    return jsonReply(201, describeItem(collection, *item), {{kLocationHeader, url}});
}

TesselReply TesselEndpoints::query(const TesselRoute& route) {
    TesselObject& collection = store_.live(route.kind, route.id);
    const auto index = route.param("Index");
    const auto key = route.param("Key");
    // A lookup of a single item leaves the paging parameters unread. An id that is not there gives
    // 200 with an empty "items", not a 404.
    if (index || key) {
        if (index && key) malformed("Both Index and Key");
        if ((index && collection.kind != TesselKind::List) || (key && collection.kind != TesselKind::Map)) {
            malformed(index ? "A map has no Index" : "A list has no Key");
        }
        json items = json::array();
        auto found = collection.items.find(itemIdOf(collection, index ? *index : *key));
        if (found != collection.items.end()) items.push_back(describeItem(collection, found->second));
        return jsonReply(200, {{"items", std::move(items)}, {"meta", json::object()}});
    }

    const std::string order = route.param("Order").value_or("asc");
    if (order != "asc" && order != "desc") malformed("Order=" + order);
    const bool ascending = order == "asc";
    int64_t pageSize = settings_.pageSize;
    if (const auto size = route.param("PageSize")) {
        // The digits are checked before stoll runs, so it neither throws nor overflows. Nine
        // digits allow up to 999999999, and "0" is refused by the test below.
        const bool digits = !size->empty() && size->size() <= 9 &&
                            std::all_of(size->begin(), size->end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        if (!digits || std::stoll(*size) < 1) malformed("PageSize=" + *size);
        pageSize = std::stoll(*size);
    }
    const std::string bounds = route.param("Bounds").value_or("inclusive");
    if (bounds != "inclusive" && bounds != "exclusive") malformed("Bounds=" + bounds);
    const bool inclusive = bounds == "inclusive";

    // Pointers into the collection spare copies of the items; they hold because nothing changes
    // the collection before the reply is built.
    std::vector<const TesselItem*> ordered;
    for (const auto& [id, item] : collection.items) ordered.push_back(&item);
    // Reversing up front lets the page and its tokens be cut the same way for both orders.
    if (!ascending) std::reverse(ordered.begin(), ordered.end());
    size_t start = 0;
    if (const auto from = route.param("From")) {
        const TesselItemId cursor = itemIdOf(collection, *from);
        // The first item at or past the cursor in query order.
        while (start < ordered.size()) {
            const TesselItemId& id = ordered[start]->id;
            // With items 1, 3 and 5 and From=3, ascending starts at 3 when inclusive and at 5 when
            // exclusive; descending starts at 3 or at 1. The cursor need not exist: From=4
            // ascending starts at 5 either way. Both ids hold the same alternative, since itemIdOf
            // goes by the collection's kind, so < compares numbers with numbers or texts with
            // texts.
            const bool past = ascending ? (inclusive ? !(id < cursor) : cursor < id)
                                        : (inclusive ? !(cursor < id) : id < cursor);
            if (past) break;
            ++start;
        }
    }
    // A cursor past the last item leaves start at the size, which makes the page empty. Otherwise
    // the last page may be short: five items from start 3 with a page size of 10 end at 5.
    const size_t end = std::min(ordered.size(), start + static_cast<size_t>(pageSize));
    json items = json::array();
    for (size_t i = start; i < end; ++i) items.push_back(describeItem(collection, *ordered[i]));
    json meta = json::object();
    // The tokens name the item just before the page and the last one on it. With items 1, 3 and 5
    // ascending, From=3 and PageSize=1, the page holds 3, and the tokens are "before:1" and
    // "after:3". At either end of the collection the token is left out.
    if (start > 0) meta["previous_token"] = "before:" + idText(ordered[start - 1]->id);
    if (end < ordered.size()) meta["next_token"] = "after:" + idText(ordered[end - 1]->id);
    return jsonReply(200, {{"items", std::move(items)}, {"meta", std::move(meta)}});
}

TesselReply TesselEndpoints::item(const TesselRequest& request, const TesselRoute& route, const json& body) {
    TesselObject& collection = store_.live(route.kind, route.id);
    const TesselItemId id = itemIdOf(collection, route.item);
    if (request.method == "DELETE") {
        const TesselEvent event = store_.removeItem(collection, id);
        // The item is gone by now, so the reply is built from the event and the collection alone.
        record(collection, event);
        return jsonReply(200, {{"last_event_id", event.id}, {"date_updated", formatDate(collection.dateUpdated)}});
    }
    TesselItem& item = store_.item(collection, id);
    // Stands before both writes for the same reason as for documents, here with the item's own
    // revision.
    checkRevision(request, item.revision);
    if (const auto ttl = ttlOf(body)) store_.writeItemTtl(item, *ttl);
    // The event is recorded under the collection, so those subscribed to the list or map hear of
    // changes to its items.
    if (body.contains("data")) record(collection, store_.writeItem(collection, item, body.at("data")));
    return jsonReply(200, describeItem(collection, item));
}

TesselReply TesselEndpoints::subscriptions(const json& body, std::vector<std::string>& failures) {
    const std::string action = body.at("action").get<std::string>();
    // Refused before the loop, so an unknown action leaves the subscriptions alone.
    if (action != "establish" && action != "cancel") malformed("action " + action);
    const int64_t correlationId = jsonInteger<int64_t>(body.at("correlation_id"));
    json established = json::array();
    json failed = json::array();
    json canceled = json::array();
    for (const json& item : body.at("requests")) {
        // The order matters: at would throw on a value that is not an object or lacks the member.
        // An entry skipped here shows up in the failures and in none of the confirmations.
        if (!item.is_object() || !item.contains("object_sid") || !item.at("object_sid").is_string() ||
            !item.contains("object_type") || !item.at("object_type").is_string()) {
            failures.push_back("subscription request item without a string object_sid and object_type: " +
                               item.dump());
            continue;
        }
        const std::string sid = item.at("object_sid").get<std::string>();
        if (action == "cancel") {
            // Canceling a sid that is not subscribed does nothing and is confirmed all the same.
            log_.unsubscribe(sid);
            canceled.push_back({{"object_sid", sid}});
            continue;
        }
        // A negative id asks the event log for no replay. An entry without an integer id is thus
        // noted as a failure and still subscribed, hearing new events only.
        int64_t lastEventId = -1;
        if (item.contains("last_event_id") && item.at("last_event_id").is_number_integer()) {
            lastEventId = jsonInteger<int64_t>(item.at("last_event_id"));
        } else {
            failures.push_back("subscription request item without an integer last_event_id: " + item.dump());
        }
        const TesselObject* object = store_.findBySid(sid);
        // An object that was removed, or whose kind is not the one asked for, counts as not found.
        if (object && !object->removed && item.at("object_type") == kindWord(object->kind)) {
            // Missed events enter the outbox during this call, before the confirmations added
            // after the loop; the push kind tells the two apart.
            log_.subscribe(*object, lastEventId);
            established.push_back({{"object_sid", sid}, {"replay_status", "completed"}});
        } else if (!object && subscriptionReply_) {
            // With a fixed reply set, a sid unknown to the store is confirmed too, but nothing is
            // subscribed, as there is no object whose events could be logged.
            established.push_back({{"object_sid", sid}, {"replay_status", "completed"}});
        } else {
            failed.push_back({{"object_sid", sid},
                              {"error",
                               {{"status", 404}, {"code", kNotFoundCode}, {"message", "Object " + sid + " not found"}}}});
        }
    }
    // One message goes out for each outcome that occurred. Without a fixed reply, an establish
    // request for two live objects and one unknown sid gives an established message with two
    // entries and a failed one with one, both under the request's correlation id.
    const auto confirm = [&](const char* type, json events) {
        if (events.empty()) return;
        outbox_.add(TesselPushKind::Confirmation,
                    {kEventMessageType, subscriptionMessage(type, correlationId, std::move(events)).dump()});
    };
    confirm("subscription_established", std::move(established));
    confirm("subscription_failed", std::move(failed));
    confirm("subscription_canceled", std::move(canceled));
    // The fixed text replaces the reply alone: subscriptions and confirmations have been dealt
    // with by now. It is sent as it stands, without being parsed.
    if (subscriptionReply_) {
        return {200, {{kContentTypeHeader, kReplyContentType}}, *subscriptionReply_};
    }
    return jsonReply(200, {{"estimated_delivery_in_ms", settings_.estimatedDeliveryMs},
                           {"max_batch_size", settings_.maxBatchSize},
                           {"ttl_in_s", settings_.subscriptionTtlSeconds}});
}

}  // namespace qrx::testing
