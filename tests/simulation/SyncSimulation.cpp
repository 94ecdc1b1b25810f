/*
 * Runs one seed through a world that owns the service, the transport, the client and three
 * observers. Each client call goes into the run's ledger, and its success, once answered, leaves a
 * record of what the service must hold. Observers feed every item change into plain maps, which
 * stand for what an application would show. When the faults have ended, the records are looked up
 * in the service's event log, and then the client's views are compared with the service's objects.
 * The handles from opening must exist before any step is drawn, and the executor must stop before
 * the world's members go.
 */
#include "tests/simulation/SyncSimulation.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/SyncExecutor.h"
#include "foundation/constants.h"
#include "sync/core/IZSDocumentObserver.h"
#include "sync/core/IZSListObserver.h"
#include "sync/core/IZSMapObserver.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/ZSClient.h"
#include "sync/core/ZSOpenOptions.h"
#include "sync/entities/ZSEntityFactory.h"
#include "tests/simulation/FaultSchedule.h"
#include "tests/support/FakeConfiguration.h"
#include "tests/support/FakeTesselService.h"
#include "tests/support/TestPlexwire.h"
#include "tests/support/tessel/TesselError.h"

namespace qrx::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kTesselAddress = "https://tessel.example.com";
// With only four keys, the client and the second writer often write to the same item. someKey()
// draws below 4, so the two must change together.
const char* const kMapKeys[] = {"a", "b", "c", "d"};

// The overloads bring list indexes, map keys and the service's own ids to one text form, so both
// kinds of collection fit a map keyed by string: index 7 becomes "7".
std::string keyOf(int64_t index) { return std::to_string(index); }
std::string keyOf(const std::string& key) { return key; }
std::string keyOf(const TesselItemId& id) {
    return std::holds_alternative<int64_t>(id) ? std::to_string(std::get<int64_t>(id)) : std::get<std::string>(id);
}

// The size test must come first: for a shorter text the subtraction would wrap round and compare()
// would throw.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string failureText(const ZErrorInfo& error) {
    return "failed " + std::to_string(error.status) + "," + std::to_string(error.code) + "," + error.message;
}

// {"n": n + 1}; {"n": 1} for nothing.
class Increment : public IZSMutator {
public:
    // The result holds nothing but n, so other members are dropped. An n that is no number counts
    // as missing: {"n": 4} gives {"n": 5}, {"n": "x"} gives {"n": 1}.
    json mutate(json data) override {
        return {{"n", data.is_object() && data.contains("n") && data.at("n").is_number() ? data.at("n").get<int>() + 1 : 1}};
    }
};

// Whether the last establishing of the object's subscription was confirmed.
struct SubscriptionWatch {
    // Other states, Streaming among them, leave the flag as it was, so it tells how the latest
    // Pending, Failed or Established left things.
    void changed(ZSSubscriptionState state) {
        if (state == ZSSubscriptionState::Pending || state == ZSSubscriptionState::Failed) confirmed = false;
        if (state == ZSSubscriptionState::Established) confirmed = true;
    }
    bool confirmed = false;
};

// What the application shows of a collection: every item it was told of.
template <typename Item, typename Observer, typename Entity>
class CollectionMirror : public Observer {
public:
    CollectionMirror(SimulationRun& run, std::string name) : run_(run), name_(std::move(name)) {}

    void onOpened(const std::shared_ptr<Entity>&) override { run_.callback(name_ + " opened"); }
    // Goes through the run's callback() before the item is stored, so that a notification after
    // shutdown breaks the run. The other handlers report the same way.
    void onItemAdded(bool own, const std::shared_ptr<const Item>& item) override {
        run_.callback(name_ + " added " + own_(own) + keyOf(key(*item)) + "=" + item->data.dump());
        items[keyOf(key(*item))] = item->data;
    }
    // Stores the item whether or not it was known, so an update that comes without its addition
    // still shows up in the final comparison.
    void onItemUpdated(bool own, const std::shared_ptr<const Item>& item, json) override {
        run_.callback(name_ + " updated " + own_(own) + keyOf(key(*item)) + "=" + item->data.dump());
        items[keyOf(key(*item))] = item->data;
    }
    // The common end of both mirrors' onItemRemoved, whose signatures differ in the type of the
    // key. Removing a key that is not held changes nothing but the trace.
    void removed(bool own, const std::string& key) {
        run_.callback(name_ + " removed " + own_(own) + key);
        items.erase(key);
    }
    // Only traced: the items stay as they were, since this tells of the whole collection and not
    // of one item.
    void onRemoved(bool own) override { run_.callback(name_ + " gone " + own_(own)); }
    void onContextUpdated(bool own, const std::shared_ptr<const tessel::Context>& context, json) override {
        run_.callback(name_ + " context " + own_(own) + context->data.dump());
        this->context = context->data;
    }
    void onError(const ZErrorInfo& error) override { run_.callback(name_ + " error " + failureText(error)); }
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string&) override {
        // Streaming is traced only when the clock has moved since the last state of any kind;
        // other states are traced each time. With Streaming, Streaming and Established all at 300
        // ms after an earlier state, the first and the third are traced.
        if (run_.executor()->now() > lastState_ || state != ZSSubscriptionState::Streaming) {
            run_.callback(name_ + " subscription " + std::to_string(static_cast<int>(state)));
        }
        lastState_ = run_.executor()->now();
        // Outside the condition above, so the flag follows the states that are not traced too.
        subscription.changed(state);
    }

    std::map<std::string, json> items;
    SubscriptionWatch subscription;
    json context;

protected:
    static std::string own_(bool own) { return own ? "(own) " : ""; }
    // The item's type picks the overload, which lets the shared handlers above serve lists by
    // index and maps by key.
    static int64_t key(const tessel::ListItem& item) { return item.index; }
    static const std::string& key(const tessel::MapItem& item) { return item.key; }

    // A plain reference to the world that owns this mirror, so no notification may arrive once
    // that world is being destroyed.
    SimulationRun& run_;
    const std::string name_;
    std::chrono::milliseconds lastState_{0};
};

class ListMirror : public CollectionMirror<tessel::ListItem, IZSListObserver, IZSList> {
public:
    using CollectionMirror::CollectionMirror;
    void onItemRemoved(bool own, int64_t index, json) override { removed(own, keyOf(index)); }
};

class MapMirror : public CollectionMirror<tessel::MapItem, IZSMapObserver, IZSMap> {
public:
    using CollectionMirror::CollectionMirror;
    void onItemRemoved(bool own, const std::string& key, json) override { removed(own, key); }
};

// Keeps no copy of the data, unlike the collection mirrors: converge() asks the document itself
// through getData(). What it holds is the subscription's state.
class DocumentWatcher : public IZSDocumentObserver {
public:
    explicit DocumentWatcher(SimulationRun& run) : run_(run) {}
    void onOpened(const std::shared_ptr<IZSDocument>&) override { run_.callback("document opened"); }
    void onRemoved(bool, const json&) override { run_.callback("document removed"); }
    void onUpdated(bool own, const json& newData, const json&) override {
        run_.callback(std::string("document updated ") + (own ? "(own) " : "") + newData.dump());
    }
    void onError(const ZErrorInfo& error) override { run_.callback("document error " + failureText(error)); }
    void onSubscriptionStateChanged(ZSSubscriptionState state, const std::string&) override {
        // Streaming is left out of the trace altogether here, but still reaches the watch below.
        if (state != ZSSubscriptionState::Streaming) {
            run_.callback("document subscription " + std::to_string(static_cast<int>(state)));
        }
        subscription.changed(state);
    }

    SubscriptionWatch subscription;

private:
    SimulationRun& run_;
};

// A write the client was told succeeded: the service's events of the object
// must hold it.
struct Confirmed {
    std::string what;
    std::string sid;
    // Matched as an ending, because the service puts the kind in front. Empty accepts an item's
    // addition or its update, for map writes that may turn out to be either.
    std::string type;  // of the event
    // Absent for writes to the object as a whole, its data or its context, whose events are not
    // matched by item.
    optional<std::string> key;
    json data;  // null: not compared (a removal)
    // Else one of these.
    std::vector<json> anyOf;
};

// Owns both sides of the simulation and hands itself as the run to the service and the observers,
// which therefore share its clock, trace and ledger.
class SyncWorld : public SimulationRun {
public:
    explicit SyncWorld(uint64_t seed) : SimulationRun(seed) {}
    // Nothing queued may outlive what it points to.
    ~SyncWorld() override { executor()->stop(); }

    // A broken invariant skips the phases after it, but finish() is reached either way, so the
    // outcome carries the trace up to the break.
    SimulationOutcome run() {
        setUp();
        if (!broken()) open();
        workload([this] { act(); });
        if (!broken()) converge();
        if (!broken()) shutDownClient();
        return finish();
    }

private:
    // Builds the service first, since the transport attaches to it and the client is created on
    // the transport. The objects are seeded at the service directly, and their sids are what
    // open() asks for.
    void setUp() {
        service = makeTesselService(*this);
        plexwire = TestPlexwire::attach(service);
        ZSClient::registerInterest(plexwire);
        configuration = std::make_shared<FakeConfiguration>(
            std::map<std::string, std::string>{{config_keys::kDataServiceAddr, kTesselAddress}});
        client = ZSClient::create(executor(), plexwire, configuration, std::make_shared<ZSEntityFactory>());
        TesselSeed seeded;
        seeded.kind = TesselKind::Document;
        seeded.data = {{"n", 0}};
        documentSid = tessel().seed(seeded);
        seeded.kind = TesselKind::List;
        seeded.data = {{"c", 0}};
        listSid = tessel().seed(seeded);
        // Only the kind changes, so the map starts with the same {"c": 0} as the list.
        seeded.kind = TesselKind::Map;
        mapSid = tessel().seed(seeded);
    }

    TesselService& tessel() { return service->tessel(); }

    // Ties a future to its entry in the ledger. The entry is made while the arguments are
    // evaluated, so it exists before the handler attached here can run. The done function runs for
    // a success only, and receives the whole result.
    template <typename Value, typename Done>
    void track(const future<ZSOperationResult<Value>>& result, std::size_t call, Done done) {
        result.handoff(executors::Sync::instance(), [this, call, done](const expected<ZSOperationResult<Value>>& outcome) {
            // Failures must arrive as results with success unset. An exception in the future
            // breaks the run, even though it counts as the call's answer.
            if (!outcome) {
                answered(call, "broken future");
                violate("a future ended in an exception: #" + std::to_string(call));
                return;
            }
            const ZSOperationResult<Value>& value = outcome.value();
            // A failure is a proper answer under faults, so nothing is recorded for it. The
            // service may have applied the write all the same, and the comparison of the views
            // covers that case.
            if (!value.success) {
                answered(call, failureText(value.error));
                return;
            }
            answered(call, "ok");
            done(value);
        });
    }

    // The sid is passed as the unique name, so each open finds the object that setUp() seeded.
    ZSOpenOptions openOptions(const std::string& sid) {
        ZSOpenOptions options;
        options.setMode(IZSOpenOptions::Open).setUniqueName(sid);
        return options;
    }

    // Without faults: the simulation is of what comes after.
    void open() {
        track(client->openDocument(documentWatcher, openOptions(documentSid), std::nullopt), call("open document"),
              [this](const auto& result) { document = result.value; });
        track(client->openList(listMirror, openOptions(listSid), std::nullopt), call("open list"),
              [this](const auto& result) { list = result.value; });
        track(client->openMap(mapMirror, openOptions(mapSid), std::nullopt), call("open map"),
              [this](const auto& result) { map = result.value; });
        // Time on the manual clock, in which the opens are to be answered and their handles
        // stored.
        pass(2s);
        // act() uses the three handles without testing them, so a missing one has to end the run
        // here.
        if (!document || !list || !map) violate("an object did not open without faults");
    }

    json value() { return {{"n", static_cast<int>(random().between(0, 999))}}; }

    // Picks mostly among the items the service holds now, which the client may not have heard of
    // yet. Otherwise it gives an index from 0 to 8 that need not exist, or none, and then the
    // caller skips its step. For an empty list the chance(10) draw is not made, so the draws that
    // follow depend on the service's state.
    optional<int64_t> someIndex() {
        const optional<TesselObject> object = tessel().object(listSid);
        if (!object || object->items.empty() || random().chance(10)) {
            return random().chance(50) ? optional<int64_t>(random().between(0, 8)) : std::nullopt;
        }
        auto it = object->items.begin();
        std::advance(it, static_cast<long>(random().below(object->items.size())));
        // Ids of list items hold the integer alternative; std::get would throw on a text id.
        return std::get<int64_t>(it->first);
    }
    std::string someKey() { return kMapKeys[random().below(4)]; }

    // For item writes whose event type is known beforehand. Map writes that may either add or
    // update push their record themselves, with an empty type.
    void confirmItem(const std::string& what, const std::string& sid, const char* type, const std::string& key,
                     json data) {
        confirmed.push_back({what, sid, type, key, std::move(data), {}});
    }

    // Draws one step of the workload. Of the 16 values, 0 to 9 are writes by the client, 10 and 11
    // go to the second writer, and 12 to 15 bring a fault. The calls are only started here: their
    // answers may come many steps later, so the handlers capture what they need by value.
    void act() {
        switch (random().below(16)) {
            case 0: {
                json data = value();
                const std::string what = "document setData " + data.dump();
                // Records the value the answer carries, not the one sent, because that is what the
                // client was told the document became.
                track(document->setData(data, nullptr), call(what), [this, what](const auto& result) {
                    confirmed.push_back({what, documentSid, "document_updated", std::nullopt, result.value, {}});
                });
                break;
            }
            case 1: {
                const std::string what = "document mutateData";
                // The new value depends on the data the mutation was applied to, so it is known
                // only from the answer.
                track(document->mutateData(std::make_shared<Increment>(), nullptr), call(what),
                      [this, what](const auto& result) {
                          confirmed.push_back({what, documentSid, "document_updated", std::nullopt, result.value, {}});
                      });
                break;
            }
            case 2: {
                json data = value();
                const std::string what = "list addItem " + data.dump();
                // The service assigns the index, so the key to look for comes from the answer.
                track(list->addItem(data, nullptr), call(what), [this, what](const auto& result) {
                    confirmItem(what, listSid, "item_added", keyOf(result.value->index), result.value->data);
                });
                break;
            }
            case 3: {
                const optional<int64_t> index = someIndex();
                // Without an index the step does nothing; the run goes on with the next one.
                if (!index) break;
                json data = value();
                const std::string what = "list setItem " + keyOf(*index) + " " + data.dump();
                track(list->setItem(*index, data, nullptr), call(what), [this, what](const auto& result) {
                    confirmItem(what, listSid, "item_updated", keyOf(result.value->index), result.value->data);
                });
                break;
            }
            case 4: {
                const optional<int64_t> index = someIndex();
                if (!index) break;
                const std::string what = "list mutateItem " + keyOf(*index);
                track(list->mutateItem(*index, std::make_shared<Increment>(), nullptr), call(what),
                      [this, what](const auto& result) {
                          confirmItem(what, listSid, "item_updated", keyOf(result.value->index), result.value->data);
                      });
                break;
            }
            case 5: {
                const optional<int64_t> index = someIndex();
                if (!index) break;
                const std::string what = "list removeItem " + keyOf(*index);
                // A removal's answer is not used for the record: the index comes from the request,
                // and null data means only the event's type and key are matched.
                track(list->removeItem(*index), call(what), [this, what, index](const auto&) {
                    confirmItem(what, listSid, "item_removed", keyOf(*index), json());
                });
                break;
            }
            case 6: {
                const std::string key = someKey();
                json data = value();
                const std::string what = "map setItem " + key + " " + data.dump();
                // The type stays empty because the key may or may not exist when the write is
                // applied, which makes the event an addition or an update.
                track(map->setItem(key, data, nullptr), call(what), [this, what](const auto& result) {
                    confirmed.push_back({what, mapSid, "", result.value->key, result.value->data, {}});
                });
                break;
            }
            case 7: {
                const std::string key = someKey();
                const std::string what = "map mutateItem " + key;
                track(map->mutateItem(key, std::make_shared<Increment>(), nullptr), call(what),
                      [this, what](const auto& result) {
                          confirmed.push_back({what, mapSid, "", result.value->key, result.value->data, {}});
                      });
                break;
            }
            case 8: {
                const std::string key = someKey();
                const std::string what = "map removeItem " + key;
                track(map->removeItem(key), call(what), [this, what, key](const auto&) {
                    confirmItem(what, mapSid, "item_removed", key, json());
                });
                break;
            }
            case 9: {
                json data = value();
                const bool onList = random().chance(50);
                const std::string sid = onList ? listSid : mapSid;
                const std::string what = std::string(onList ? "list" : "map") + " setContext " + data.dump();
                // The context joins the list before the write is issued, so its position is known
                // when the handler is made.
                auto& issued = contexts[sid];
                issued.push_back(data);
                auto written = onList ? list->setContext(data) : map->setContext(data);
                // Captures the position of this write and reads the list again when answered, so
                // contexts issued meanwhile count too. If c0, c1 and c2 were issued by the time
                // the write of c1 is answered, from is 1 and an event with c1 or c2 will do, but
                // not c0.
                track(written, call(what), [this, what, sid, from = issued.size() - 1](const auto&) {
                    // A queued write gives way to a later one, whose success its caller hears.
                    const auto& issued = contexts[sid];
                    confirmed.push_back({what, sid, "context_updated", std::nullopt, json(),
                                         std::vector<json>(issued.begin() + static_cast<long>(from), issued.end())});
                });
                break;
            }
            case 10:
            case 11:
                secondWriter();
                break;
            default:
                fault();
                break;
        }
    }

    // Writes at the service past the client, which can learn of it only from the service. The
    // value is drawn before the kind of write, so removals use up that draw as well.
    void secondWriter() {
        TesselService::Writer writer = tessel().secondWriter();
        json data = value();
        try {
            switch (random().below(6)) {
                case 0:
                    note("second writer: document " + data.dump());
                    writer.setData(documentSid, data);
                    break;
                case 1:
                    note("second writer: list add " + data.dump());
                    writer.addItem(listSid, data);
                    break;
                case 2: {
                    const optional<int64_t> index = someIndex();
                    if (!index) break;
                    note("second writer: list set " + keyOf(*index) + " " + data.dump());
                    writer.setItem(listSid, *index, data);
                    break;
                }
                case 3: {
                    const optional<int64_t> index = someIndex();
                    if (!index) break;
                    note("second writer: list remove " + keyOf(*index));
                    writer.removeItem(listSid, *index);
                    break;
                }
                case 4: {
                    const std::string key = someKey();
                    note("second writer: map set " + key + " " + data.dump());
                    // The writer has separate calls for adding and setting, so the service is
                    // asked first which one fits.
                    if (tessel().hasItem(mapSid, key)) {
                        writer.setItem(mapSid, key, data);
                    } else {
                        writer.addItem(mapSid, data, key);
                    }
                    break;
                }
                default: {
                    const std::string key = someKey();
                    note("second writer: map remove " + key);
                    writer.removeItem(mapSid, key);
                    break;
                }
            }
        } catch (const TesselError& refused) {
            // A refusal, as for an item that is not there, is an ordinary end of a step and is
            // only noted. Exceptions of other types are not caught.
            note(std::string("  refused: ") + refused.what());
        }
    }

    void fault() { drawTesselFault(*this, *service); }

    // Checks in an order that names the cause closest to the fault: the run keeps only its first
    // violation, so a lost write is reported before the differing views it may lead to.
    void converge() {
        // On false the run has already recorded what broke, an unanswered call included.
        if (!settle()) return;
        checkConfirmed();
        if (broken()) return;
        const optional<TesselObject> documentAt = tessel().object(documentSid);
        if (document->getData() != documentAt->data) {
            violate("document: the client holds " + document->getData().dump() + ", the service " +
                    documentAt->data.dump());
            return;
        }
        // A subscription left unconfirmed would miss the changes of others from then on.
        const std::pair<const char*, const SubscriptionWatch*> watches[] = {{"document", &documentWatcher->subscription},
                                                                            {"list", &listMirror->subscription},
                                                                            {"map", &mapMirror->subscription}};
        // Looked at even when the document's data agree, since equal data at this moment do not
        // show that later changes would arrive.
        for (const auto& watch : watches) {
            if (!watch.second->confirmed) {
                violate(std::string(watch.first) + ": its subscription was never confirmed again");
                return;
            }
        }
        compare("list", *listMirror, *tessel().object(listSid));
        if (!broken()) compare("map", *mapMirror, *tessel().object(mapSid));
    }

    // Compares whole maps, so a missing item, an extra one and differing data all count. If the
    // client shows "0" and the service holds "0" and "1", the run breaks with both sides printed.
    template <typename Mirror>
    void compare(const std::string& name, const Mirror& mirror, const TesselObject& held) {
        std::map<std::string, json> service;
        for (const auto& item : held.items) service[keyOf(item.first)] = item.second.data;
        if (mirror.items != service) {
            violate(name + ": the client shows " + json(mirror.items).dump() + ", the service holds " +
                    json(service).dump());
        }
    }

    // Looks for an event of the object that passes each filter its record sets; an unset field
    // filters nothing. The event log is used instead of the present state because later writes may
    // have replaced or removed what was confirmed.
    void checkConfirmed() {
        for (const Confirmed& write : confirmed) {
            bool found = false;
            for (const TesselEvent& event : tessel().events(write.sid)) {
                // The service's types lead with the kind: "list_item_added".
                if (!write.type.empty() && !endsWith(event.type, write.type)) continue;
                if (write.type.empty() && !endsWith(event.type, "item_added") && !endsWith(event.type, "item_updated")) {
                    continue;
                }
                if (write.key) {
                    // Map events name their item by item_key, list events by item_index. One
                    // branch yields a value, so the result is a temporary that the reference keeps
                    // alive.
                    const json& id = event.payload.contains("item_key") ? event.payload.at("item_key")
                                                                       : event.payload.value("item_index", json());
                    // An index is dumped, 7 to "7", as keyOf() writes it; a text key is read with
                    // get, since dump() would put quotes around it. An event without an id cannot
                    // match a record with a key.
                    if (id.is_null() || (id.is_string() ? id.get<std::string>() : id.dump()) != *write.key) continue;
                }
                if (!write.anyOf.empty()) {
                    // An event without context_data reads as null, which equals none of the
                    // contexts written, as these are objects.
                    const json written = event.payload.value("context_data", json());
                    if (std::find(write.anyOf.begin(), write.anyOf.end(), written) == write.anyOf.end()) continue;
                }
                if (!write.data.is_null()) {
                    const char* member = write.type == "document_updated" ? "document_data"
                                         : write.type == "context_updated" ? "context_data" : "item_data";
                    // A missing member reads as null and so never equals the data, which is not
                    // null here.
                    if (event.payload.value(member, json()) != write.data) continue;
                }
                found = true;
                break;
            }
            if (!found) {
                std::string seen;
                // The whole log goes into the trace before the violation, so the failing seed
                // shows what the service did record.
                for (const TesselEvent& event : tessel().events(write.sid)) seen += " " + event.type + event.payload.dump();
                note("  the service's events:" + seen);
                violate("told it succeeded, missing at the service: " + write.what);
                return;
            }
        }
    }

    // Shuts down while the handles are still held, then releases the objects before the client.
    // The observers stay alive with the world, so a notification that comes while the clock moves
    // on still reaches the run and breaks it.
    void shutDownClient() {
        shutDown([this] { client->shutdown(0); });
        document.reset();
        list.reset();
        map.reset();
        client.reset();
        executor()->advancePastEveryDeadline(1000);
    }

    std::shared_ptr<FakeTesselService> service;
    std::shared_ptr<TestPlexwire> plexwire;
    std::shared_ptr<FakeConfiguration> configuration;
    std::shared_ptr<IZSClient> client;
    std::string documentSid, listSid, mapSid;
    // Made with the world itself, before setUp(), so the observers are there when open() passes
    // them to the client.
    std::shared_ptr<DocumentWatcher> documentWatcher = std::make_shared<DocumentWatcher>(*this);
    std::shared_ptr<ListMirror> listMirror = std::make_shared<ListMirror>(*this, "list");
    std::shared_ptr<MapMirror> mapMirror = std::make_shared<MapMirror>(*this, "map");
    // These three are null until the opens are answered, and again after shutDownClient().
    std::shared_ptr<IZSDocument> document;
    std::shared_ptr<IZSList> list;
    std::shared_ptr<IZSMap> map;
    // In the order the answers came, which may differ from the order of the calls.
    std::vector<Confirmed> confirmed;
    // The contexts this client wrote, by object, in order.
    std::map<std::string, std::vector<json>> contexts;
};

}  // namespace

// Each call builds a new world that lives until run() has returned, so no state passes from one
// seed to the next.
SimulationOutcome simulateSync(uint64_t seed) { return SyncWorld(seed).run(); }

}  // namespace qrx::testing
