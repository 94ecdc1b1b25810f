/*
 * Keeps the simulated objects in a map by sid and turns each change of data, removal or published
 * message into the event that announces it. A caller gets an object from create() or a lookup and
 * hands the reference to a write method, which changes the state and then lets event() number the
 * change and start the payload, before adding its own members. Items draw event ids from their
 * collection's counter, and made-up sids and message sids draw on one counter of the store. A
 * removed object stays in the map, only marked. Refusals are thrown before the object concerned
 * changes.
 */
#include "tests/support/tessel/TesselStore.h"

#include <chrono>
#include <cstdio>

#include "tests/support/tessel/TesselError.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using namespace tessel_wire;

const char* sidPrefix(TesselKind kind) {
    switch (kind) {
        case TesselKind::Document: return "ET";
        case TesselKind::Stream: return "TO";
        case TesselKind::List: return "ES";
        case TesselKind::Map: return "MP";
    }
    return "";
}

[[noreturn]] void notFound(const std::string& what) { throw TesselError(404, kNotFoundCode, what + " not found"); }

bool isCollection(TesselKind kind) { return kind == TesselKind::List || kind == TesselKind::Map; }

// The caller works out whether the kind fits; a false turns into a 400 whose text names the kind,
// the refused change and the sid.
void requireKind(const TesselObject& object, bool fits, const char* change) {
    if (!fits) {
        throw TesselError(400, kMalformedRequestCode,
                          std::string("A ") + kindWord(object.kind) + " takes no " + change + ": " + object.sid);
    }
}

// The id's own type decides, so an index and a key are announced under different members without a
// look at the collection.
std::string itemKeyMember(const TesselItemId& id) {
    return std::holds_alternative<int64_t>(id) ? "item_index" : "item_key";
}

}  // namespace

TesselStore::TesselStore()
    : clock_([] {
          return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      }) {}

void TesselStore::setClock(Clock clock) { clock_ = std::move(clock); }

int64_t TesselStore::now() const { return clock_(); }

// Keeps the type apart in the JSON: index 3 becomes the number 3, key "3" the string "3".
json TesselStore::itemIdJson(const TesselItemId& id) {
    if (const int64_t* index = std::get_if<int64_t>(&id)) return *index;
    return std::get<std::string>(id);
}

std::string TesselStore::makeSid(TesselKind kind) {
    char digits[40];
    // Two letters and 32 hex digits padded with zeros make 34 characters. The counter goes up
    // first, so the tenth number made ends in "0a".
    std::snprintf(digits, sizeof digits, "%032llx", static_cast<unsigned long long>(++made_));
    return std::string(sidPrefix(kind)) + digits;
}

// With the clock at 1000, a ttl of 60 gives 1060. An absent, zero or negative ttl gives no expiry
// date at all.
optional<int64_t> TesselStore::expiry(optional<int32_t> ttl) const {
    if (!ttl || *ttl <= 0) return std::nullopt;
    return now() + *ttl;
}

TesselObject& TesselStore::create(const TesselCreate& create) {
    if (create.uniqueName) {
        for (const auto& [sid, object] : objects_) {
            // Names are unique per kind and among live objects only: a list may share a document's
            // name, and removing an object frees its name.
            if (object->kind == create.kind && !object->removed && object->uniqueName == create.uniqueName) {
                throw TesselError(409, kAlreadyExistsCode, "Unique name " + *create.uniqueName + " is taken");
            }
        }
    }
    const std::string sid = create.sid ? *create.sid : makeSid(create.kind);
    // Removed objects still count here, so unlike a name, a sid is not free again after a removal.
    if (objects_.count(sid) > 0) throw TesselError(409, kAlreadyExistsCode, "Sid " + sid + " is taken");
    auto object = std::make_unique<TesselObject>();
    object->kind = create.kind;
    object->sid = sid;
    object->uniqueName = create.uniqueName;
    object->purpose = create.purpose;
    object->data = create.data;
    object->dateCreated = object->dateUpdated = now();
    object->dateExpires = expiry(create.ttl);
    // Taken before the pointer moves into the map. The object itself stays where it is on the
    // heap, so the reference holds while the map grows.
    TesselObject& made = *object;
    objects_.emplace(sid, std::move(object));
    return made;
}

TesselObject* TesselStore::findBySid(const std::string& sid) {
    auto found = objects_.find(sid);
    return found == objects_.end() ? nullptr : found->second.get();
}

const TesselObject* TesselStore::findBySid(const std::string& sid) const {
    auto found = objects_.find(sid);
    return found == objects_.end() ? nullptr : found->second.get();
}

TesselObject* TesselStore::find(TesselKind kind, const std::string& sidOrName) {
    // A sid that matches settles the search: if its object is of another kind, the answer is null
    // and no name is tried. The object may be removed, which the caller has to check.
    if (TesselObject* bySid = findBySid(sidOrName)) return bySid->kind == kind ? bySid : nullptr;
    for (const auto& [sid, object] : objects_) {
        if (object->kind == kind && !object->removed && object->uniqueName == sidOrName) return object.get();
    }
    return nullptr;
}

TesselObject& TesselStore::live(TesselKind kind, const std::string& sidOrName) {
    TesselObject* object = find(kind, sidOrName);
    if (!object || object->removed) {
        // Looked up by the very text the caller used, so a code set for an object's sid does not
        // apply when it is asked for by name.
        auto code = notFoundCodes_.find(sidOrName);
        if (code != notFoundCodes_.end()) {
            throw TesselError(404, code->second, std::string(kindWord(kind)) + " " + sidOrName + " not found");
        }
        notFound(std::string(kindWord(kind)) + " " + sidOrName);
    }
    return *object;
}

TesselEvent TesselStore::event(TesselObject& object, std::string type) {
    TesselEvent made;
    // Counts from 1 for each object. Every call uses up an id, so the writers call this only once
    // their checks have passed.
    made.id = ++object.lastEventId;
    made.type = std::string(kindWord(object.kind)) + "_" + type;
    made.payload = {{sidMember(object.kind), object.sid}, {"id", made.id}, {"date_created", formatDate(now())}};
    return made;
}

TesselEvent TesselStore::writeData(TesselObject& object, json data) {
    requireKind(object, object.kind != TesselKind::Stream, "data");
    object.data = std::move(data);
    ++object.revision;
    object.dateUpdated = now();
    const bool document = object.kind == TesselKind::Document;
    TesselEvent made = event(object, document ? "updated" : "context_updated");
    const std::string word = kindWord(object.kind);
    // Only a document has fixed member names; for a list or map the revision's member starts with
    // the kind's word, while the data's is shared.
    made.payload[document ? "document_revision" : word + "_revision"] = revisionText(object.revision);
    made.payload[document ? "document_data" : "context_data"] = object.data;
    if (object.dateExpires) made.payload["date_expires"] = formatDate(*object.dateExpires);
    return made;
}

// Replaces the old expiry, and zero or less clears it. The revision and the event counter stay as
// they are.
void TesselStore::writeTtl(TesselObject& object, int32_t ttl) {
    object.dateExpires = expiry(ttl);
    object.dateUpdated = now();
}

TesselEvent TesselStore::remove(TesselObject& object) {
    object.removed = true;
    object.dateUpdated = now();
    return event(object, "removed");
}

TesselEvent TesselStore::publish(TesselObject& stream, json data) {
    requireKind(stream, stream.kind == TesselKind::Stream, "messages");
    char digits[40];
    // Shares the counter with makeSid(): if the last object made took 5, this message gets 6. The
    // message lives only in the event; the stream keeps no copy.
    std::snprintf(digits, sizeof digits, "%032llx", static_cast<unsigned long long>(++made_));
    TesselEvent made = event(stream, "message_published");
    made.payload["message_sid"] = std::string("TZ") + digits;
    made.payload["message_data"] = std::move(data);
    return made;
}

std::pair<TesselItem*, TesselEvent> TesselStore::insertItem(TesselObject& collection, const optional<std::string>& key,
                                                            json data, optional<int32_t> ttl) {
    requireKind(collection, isCollection(collection.kind), "items");
    TesselItemId id;
    if (collection.kind == TesselKind::Map) {
        if (!key) throw TesselError(400, kMalformedRequestCode, "A map item needs a key");
        id = *key;
        // Has to come before the insertion below, where operator[] would hand back the existing
        // item and overwrite it.
        if (collection.items.count(id) > 0) {
            throw TesselError(409, kAlreadyExistsCode, "Item " + *key + " exists already");
        }
    } else {
        // Removal leaves nextIndex alone, so indexes are not reused: after 0, 1 and 2, removing 2
        // still makes the next item 3. A key passed for a list is ignored.
        id = collection.nextIndex++;
    }
    TesselItem& item = collection.items[id];
    item.id = id;
    item.data = std::move(data);
    item.dateCreated = item.dateUpdated = collection.dateUpdated = now();
    item.dateExpires = expiry(ttl);
    TesselEvent made = event(collection, "item_added");
    // The id comes from the collection's counter, so the item's last event can be 7 although it is
    // the item's first.
    item.lastEventId = made.id;
    made.payload[itemKeyMember(id)] = itemIdJson(id);
    made.payload["item_revision"] = revisionText(item.revision);
    made.payload["item_data"] = item.data;
    if (item.dateExpires) made.payload["date_expires"] = formatDate(*item.dateExpires);
    // The pointer leads into the collection's map and holds until this item is erased; inserting
    // others does not move it.
    return {&item, std::move(made)};
}

TesselItem& TesselStore::item(TesselObject& collection, const TesselItemId& id) {
    requireKind(collection, isCollection(collection.kind), "items");
    auto found = collection.items.find(id);
    if (found == collection.items.end()) {
        notFound("item " + itemIdJson(id).dump() + " of " + collection.sid);
    }
    return found->second;
}

// The item must be one of this collection's, as item() returns it; nothing here checks that. The
// revision goes up before the payload is built, so the event carries the new one.
TesselEvent TesselStore::writeItem(TesselObject& collection, TesselItem& item, json data) {
    item.data = std::move(data);
    ++item.revision;
    item.dateUpdated = collection.dateUpdated = now();
    TesselEvent made = event(collection, "item_updated");
    item.lastEventId = made.id;
    made.payload[itemKeyMember(item.id)] = itemIdJson(item.id);
    made.payload["item_revision"] = revisionText(item.revision);
    made.payload["item_data"] = item.data;
    if (item.dateExpires) made.payload["date_expires"] = formatDate(*item.dateExpires);
    return made;
}

// Touches the item's dates alone; the collection's update date does not move.
void TesselStore::writeItemTtl(TesselItem& item, int32_t ttl) {
    item.dateExpires = expiry(ttl);
    item.dateUpdated = now();
}

TesselEvent TesselStore::removeItem(TesselObject& collection, const TesselItemId& id) {
    // Throws for a missing item before event() runs, so a refused removal leaves no gap in the
    // event ids.
    TesselItem& removed = item(collection, id);
    TesselEvent made = event(collection, "item_removed");
    made.payload[itemKeyMember(id)] = itemIdJson(id);
    // Copied while the reference is still valid, since the erase below destroys the item.
    made.payload["item_data"] = removed.data;
    collection.items.erase(id);
    collection.dateUpdated = now();
    return made;
}

}  // namespace qrx::testing
