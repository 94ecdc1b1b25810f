#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "foundation/optional.h"
#include "tests/support/tessel/tesselWire.h"

namespace qrx::testing {

// A list item's index or a map item's key; a collection holds only one of the two.
using TesselItemId = std::variant<int64_t, std::string>;

struct TesselItem {
    TesselItemId id;
    nlohmann::json data;
    int64_t revision = 0;
    int32_t lastEventId = 0;
    int64_t dateCreated = 0;
    int64_t dateUpdated = 0;
    optional<int64_t> dateExpires;
};

struct TesselObject {
    TesselKind kind = TesselKind::Document;
    std::string sid;
    optional<std::string> uniqueName;
    optional<std::string> purpose;
    // A document's data, a collection's context; nothing for a stream.
    nlohmann::json data;
    int64_t revision = 0;
    // The object's event counter, which a collection's items and context share.
    int32_t lastEventId = 0;
    int64_t dateCreated = 0;
    int64_t dateUpdated = 0;
    optional<int64_t> dateExpires;
    bool removed = false;
    std::map<TesselItemId, TesselItem> items;
    int64_t nextIndex = 0;
};

// One change as the service announces it: the type and the members the
// entities read, "id" and the object's sid member among them.
struct TesselEvent {
    int32_t id = 0;
    std::string type;
    nlohmann::json payload;
};

struct TesselCreate {
    TesselKind kind = TesselKind::Document;
    optional<std::string> sid;  // made up when absent
    optional<std::string> uniqueName;
    optional<std::string> purpose;
    nlohmann::json data;  // a document's data, a collection's context
    optional<int32_t> ttl;
};

// The objects of the service and every change to them: a new revision and an
// event for each write of data, an event for each removal and published
// message; a ttl moves the dates only, and a create makes no event. Dates come
// from its clock. Refusals are TesselError. Not thread-safe: the service
// serialises access.
class TesselStore {
public:
    using Clock = std::function<int64_t()>;

    TesselStore();

    // Seconds since the epoch; the system clock unless set.
    void setClock(Clock clock);
    int64_t now() const;

    // 409 when a live object of the kind has the unique name, or the sid is taken.
    TesselObject& create(const TesselCreate& create);
    // By sid (removed ones too), else by unique name among the live objects of
    // the kind; null when neither.
    TesselObject* find(TesselKind kind, const std::string& sidOrName);
    TesselObject* findBySid(const std::string& sid);
    const TesselObject* findBySid(const std::string& sid) const;
    // As find, but 404 for one that is missing, removed or of another kind.
    TesselObject& live(TesselKind kind, const std::string& sidOrName);
    // The error code of that 404 for this sid or name, instead of the usual one.
    void setNotFoundCode(const std::string& sidOrName, int code) { notFoundCodes_[sidOrName] = code; }

    // A document's data or a collection's context.
    TesselEvent writeData(TesselObject& object, nlohmann::json data);
    void writeTtl(TesselObject& object, int32_t ttl);
    TesselEvent remove(TesselObject& object);
    TesselEvent publish(TesselObject& stream, nlohmann::json data);

    // A list takes the next index; a map the key, 409 when it is taken.
    std::pair<TesselItem*, TesselEvent> insertItem(TesselObject& collection, const optional<std::string>& key,
                                                   nlohmann::json data, optional<int32_t> ttl);
    // 404 when the collection holds no such item.
    TesselItem& item(TesselObject& collection, const TesselItemId& id);
    TesselEvent writeItem(TesselObject& collection, TesselItem& item, nlohmann::json data);
    void writeItemTtl(TesselItem& item, int32_t ttl);
    TesselEvent removeItem(TesselObject& collection, const TesselItemId& id);

    static std::string revisionText(int64_t revision) { return std::to_string(revision); }
    static nlohmann::json itemIdJson(const TesselItemId& id);

private:
    std::string makeSid(TesselKind kind);
    TesselEvent event(TesselObject& object, std::string type);
    optional<int64_t> expiry(optional<int32_t> ttl) const;

    Clock clock_;
    std::map<std::string, std::unique_ptr<TesselObject>> objects_;
    std::map<std::string, int> notFoundCodes_;
    int64_t made_ = 0;
};

}  // namespace qrx::testing
