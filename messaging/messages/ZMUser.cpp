/*
 * Keeps a local copy of one user's name, attributes and reachability, filled from a data map and
 * read through locked getters. initialize creates the map and subscribe reopens it later; either
 * way a full query follows, its pages fill the fields, and onQueryDone marks the user subscribed
 * and answers the callbacks collected in pending_. After that, item events update the fields and
 * tell the client what changed. Edits go the other way, as commands, and leave the local fields
 * alone until the map reports the change. One recursive mutex guards the fields, and subscription
 * callbacks run after it is released.
 */
#include "messaging/messages/ZMUser.h"

#include <exception>
#include <utility>

#include "commands/EditUserCommand.h"
#include "commands/commandReplies.h"
#include "commands/parseCommandResult.h"
#include "foundation/ZMJson.h"
#include "foundation/constants.h"
#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMResult.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMUsersInternal.h"
#include "transport/plexwire/IClient.h"

namespace qrx {
namespace {

constexpr char kFriendlyNameKey[] = "friendlyName";
constexpr char kAttributesKey[] = "attributes";
constexpr char kReachabilityKey[] = "reachability";
constexpr char kValueMember[] = "value";

constexpr int32_t kSuccessCode = 200;

}  // namespace

// Takes a plain integer, as the atomic state holds one, so a value outside the enum still gets a
// name for the log.
const char* subscriptionStateName(int32_t state) {
    switch (state) {
        case ZMUser::Unsubscribed: return "Unsubscribed";
        case ZMUser::Subscribing: return "Subscribing";
        case ZMUser::Subscribed: return "Subscribed";
        default: return "<invalid>";
    }
}

std::shared_ptr<IZMResult> editResult(const ZErrorInfo& record) {
    // A repeat that was already applied counts as done, so such an edit reports 200 whatever code
    // its record carries.
    if (record.isSuccessful() || isAppliedRepeat(record)) {
        return makeResult(kSuccessCode);
    }
    return makeErrorResult(record);
}

ZMUser::ZMUser(std::shared_ptr<IZMObjectsFactory> factory, std::shared_ptr<ZMResultsExecutor> results,
               std::weak_ptr<ZMClientInternal> client, ZUri userUrl, std::string identity)
    : factory_(std::move(factory)),
      results_(std::move(results)),
      client_(std::move(client)),
      userUrl_(std::move(userUrl)),
      identity_(std::move(identity)),
      attributes_(messaging::kEmptyJsonObject) {}

ZMUser::~ZMUser() = default;

// Reads the atomic without the mutex, so it does not wait for an event that is being handled.
bool ZMUser::isSubscribed() const { return state_.load() == Subscribed; }

std::string ZMUser::getFriendlyName() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return friendlyName_;
}

std::string ZMUser::getAttributes() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return attributes_;
}

bool ZMUser::isOnline() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Unset until the first reachability item is accepted, so false means either offline or not
    // yet known.
    return online_.value_or(false);
}

bool ZMUser::isNotifiable() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return notifiable_.value_or(false);
}

void ZMUser::answer(const Callbacks& callbacks, const std::shared_ptr<IZMResult>& result,
                    const std::shared_ptr<IZMUser>& user) {
    for (const SubscribeCallback& callback : callbacks) {
        // Callbacks are queued unchecked by subscribe and initialize, so empty ones are passed
        // over here.
        if (callback) callback(result, user);
    }
}

void ZMUser::initialize(const std::string& userInfoMapName, SubscribeCallback callback) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The map is made once and kept: unsubscribe only detaches from it, and a later subscribe
    // reuses it.
    if (userInfoMapName.empty() || map_) return;
    map_ = factory_->createDataMap(userInfoMapName, results_->getExecutor(), weak_from_this());
    if (!map_) return;
    // The callback waits for onQueryDone or an error. No query is sent here; onObjectBound sends
    // it once the map is bound.
    pending_.push_back(std::move(callback));
    state_ = Subscribing;
}

void ZMUser::subscribe(SubscribeCallback callback) {
    std::shared_ptr<IZMResult> now;
    std::shared_ptr<IZMUser> self;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const int32_t state = state_.load();
        vrtLog(LogLevel::Info) << CommandTag{identity_} << "user: subscribe in subscription state " << subscriptionStateName(state);
        switch (state) {
            case Unsubscribed:
                // Without a map there is nothing to query, so the caller gets code 102 and a null
                // user, and the state stays Unsubscribed.
                if (!map_) {
                    now = std::make_shared<ZMResult>(0, kUninitializedCode, kUninitializedMessage);
                    break;
                }
                // State and callback are set before the map is called. The mutex is recursive, so
                // an event raised on this thread inside these calls would get in and must find
                // both in place.
                state_ = Subscribing;
                pending_.push_back(std::move(callback));
                // Needed because unsubscribe removed the observer; without it the query's answer
                // would not reach this user.
                map_->addObserver(weak_from_this());
                map_->resubscribe();
                map_->queryAll(map_->nextRequestId());
                return;
            // A load is already under way, so the caller shares its outcome: three calls during
            // one load give one query and three answers.
            case Subscribing: pending_.push_back(std::move(callback)); return;
            case Subscribed:
                now = makeResult(kSuccessCode);
                self = shared_from_this();
                break;
            default:
                vrtLog(LogLevel::Info) << CommandTag{identity_}
                    << "user: unknown subscription state " << subscriptionStateName(state);
                return;
        }
    }
    // Outside the lock: a callback that calls into the registry must not hold
    // the user while the registry holds its own lock and calls the user.
    if (callback) callback(now, self);
}

void ZMUser::unsubscribe() {
    int32_t was = Unsubscribed;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Reads the old state and resets it in one step; the old value decides below whether
        // others must be told.
        was = state_.exchange(Unsubscribed);
        vrtLog(LogLevel::Info) << CommandTag{identity_} << "user: unsubscribe in subscription state " << subscriptionStateName(was);
        if (map_) {
            map_->unsubscribe();
            map_->removeObserver(weak_from_this());
        }
    }
    // The registry evicts while holding its lock and calls this: taking its
    // lock while holding ours would deadlock against that.
    if (was != Subscribed) return;
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    // Keeps the user alive through both calls below, since forgetUser may drop the registry's own
    // pointer to it.
    const std::shared_ptr<IZMUser> self = shared_from_this();
    if (const std::shared_ptr<ZMUsersInternal> users = client->getUsersInternal()) users->forgetUser(self);
    client->onUserUnsubscribed(self);
}

void ZMUser::deinitialize() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only stops the events. The state, the map and the values last read stay, so the getters go
    // on answering.
    if (map_) map_->removeObserver(weak_from_this());
}

void ZMUser::onObjectBound(const MapPtr& map) {
    // Starts the first load after initialize. A later subscribe sends its own query, as its map
    // exists already.
    if (map) map->queryAll(map->nextRequestId());
}

void ZMUser::onQueryPage(const MapPtr& map, const Keys& keys, int /*requestId*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (map) readItemsLocked(*map, keys);
}

void ZMUser::onQueryDone(const MapPtr& map, const Keys& keys, int /*requestId*/) {
    const std::shared_ptr<IZMUser> self = shared_from_this();
    Callbacks waiting;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The closing event can carry keys too. They are read before the state changes, so whoever
        // is told of the subscription finds the fields filled.
        if (map) readItemsLocked(*map, keys);
        state_ = Subscribed;
        if (const std::shared_ptr<ZMClientInternal> client = client_.lock()) client->onUserSubscribed(self);
        // Emptying the list under the lock means that each callback is answered once, and that one
        // added later waits for its own result.
        waiting.swap(pending_);
        vrtLog(LogLevel::Debug) << CommandTag{identity_} << "user info: done";
    }
    answer(waiting, makeResult(kSuccessCode), self);
}

void ZMUser::onError(const MapPtr& /*map*/, const ZErrorInfo& error) { failPending(error); }

void ZMUser::onQueryError(const MapPtr& /*map*/, const ZErrorInfo& error, int /*requestId*/) { failPending(error); }

void ZMUser::failPending(const ZErrorInfo& error) {
    vrtLog(LogLevel::Warning) << CommandTag{identity_}
        << "user: on error " << static_cast<uint32_t>(error.code) << " " << error.message;
    Callbacks waiting;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        waiting.swap(pending_);
        // Only a subscription under way gives up; a subscribed user stays so.
        if (state_.load() == Subscribing) unsubscribe();
    }
    // The result repeats the error's code and leaves the message empty; the message goes to the
    // log only.
    answer(waiting, std::make_shared<ZMResult>(error.code, error.code, std::string()), nullptr);
}

void ZMUser::onItemAdded(const MapPtr& map, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The other keys are left to onItemKeyChanged, which is given the path of the changed value.
    if (map && key == kReachabilityKey) applyReachabilityLocked(*map);
}

void ZMUser::onItemUpdated(const MapPtr& map, const std::string& key, const std::string& /*data*/,
                           const std::string& /*previousData*/) {
    // The data handed over is not used: the item is read from the map again, and its revision
    // decides whether it counts.
    onItemAdded(map, key);
}

namespace {

// The map's item; empty when the map has none or the read failed. The keys
// come from the map's own query and events, so their items are cached and the
// read does not wait on the executor.
std::shared_ptr<ZMJson> itemOf(IZMDataMap& map, const std::string& key, const std::string& identity) {
    try {
        return map.getItem(key);
    } catch (const std::exception& error) {
        vrtLog(LogLevel::Warning) << CommandTag{identity} << "user: reading " << key << " failed: " << error.what();
        return nullptr;
    }
}

}  // namespace

void ZMUser::onItemKeyChanged(const MapPtr& map, const std::string& key, const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client || !map) return;
    const std::shared_ptr<ZMJson> item = itemOf(*map, key, identity_);
    // The path is a JSON pointer into the item, so only the changed value is read, not the whole
    // item.
    const std::string value = item ? item->getStringByPointer(path) : std::string();
    // Names and attributes are the user's own data: their sizes only.
    vrtLog(LogLevel::Debug) << CommandTag{identity_} << "user: updating " << key << " : " << value.size() << " bytes : " << path;
    if (key == kAttributesKey) {
        attributes_ = value;
        client->onUserUpdated(shared_from_this(), user_updates::kAttributes);
    } else if (key == kFriendlyNameKey && value != friendlyName_) {
        friendlyName_ = value;
        client->onUserUpdated(shared_from_this(), user_updates::kFriendlyName);
    }
}

// Used for query pages, with the mutex held by the caller. Names and attributes are filled in
// without an update to the client, since this is a load and not a change; reachability goes
// through its own method, which may report one.
void ZMUser::readItemsLocked(IZMDataMap& map, const Keys& keys) {
    for (const std::string& key : keys) {
        if (key == kReachabilityKey) {
            applyReachabilityLocked(map);
            continue;
        }
        if (key != kAttributesKey && key != kFriendlyNameKey) continue;
        const std::shared_ptr<ZMJson> item = itemOf(map, key, identity_);
        // A failed read leaves the former value in place and goes on with the next key.
        if (!item) continue;
        std::string value = item->getString(kValueMember);
        if (key == kAttributesKey) {
            vrtLog(LogLevel::Debug) << CommandTag{identity_} << "user info: initing attributes";
            attributes_ = std::move(value);
        } else {
            vrtLog(LogLevel::Debug) << CommandTag{identity_} << "user info: initing friendly name : " << value.size() << " bytes";
            friendlyName_ = std::move(value);
        }
    }
}

// The caller holds the mutex. Both the query and the item events end here, so the same item may
// come twice; the revision makes the second pass harmless.
void ZMUser::applyReachabilityLocked(IZMDataMap& map) {
    const std::shared_ptr<ZMJson> item = itemOf(map, kReachabilityKey, identity_);
    if (!item) return;
    const bool online = item->getBool("online");
    const bool notifiable = item->getBool("notifiable");
    const int32_t revision = item->getInt("revision");
    // Reachability items may arrive out of order; an older one changes nothing.
    if (revision <= reachabilityRevision_) return;
    // The stored revision starts at -1, so revision 0 is accepted. After 5, a late 4 or another 5
    // is dropped, and 6 is taken.
    reachabilityRevision_ = revision;
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    // An unset value counts as changed. A first item with online false and notifiable true reports
    // both kinds; a next one with both true reports only the online change.
    if (!online_ || *online_ != online) {
        vrtLog(LogLevel::Debug) << CommandTag{identity_} << "user: setting online status to " << (online ? 1 : 0);
        online_ = online;
        // The new value is stored first, so a listener that asks the user at once gets it. Without
        // a client the value is kept and nobody is told.
        if (client) client->onUserUpdated(shared_from_this(), user_updates::kOnline);
    }
    if (!notifiable_ || *notifiable_ != notifiable) {
        vrtLog(LogLevel::Debug) << CommandTag{identity_} << "user: setting notifiable status to " << (notifiable ? 1 : 0);
        notifiable_ = notifiable;
        if (client) client->onUserUpdated(shared_from_this(), user_updates::kNotifiable);
    }
}

void ZMUser::setFriendlyName(const std::string& friendlyName, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{identity_} << "user: [api] set friendly name " << friendlyName.size() << " bytes";
    // The absent value marks the field that this edit does not set; setAttributes does the
    // reverse.
    edit(friendlyName, std::nullopt, std::move(callback));
}

void ZMUser::setAttributes(const std::string& attributes, ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{identity_} << "user: [api] set attributes " << attributes.size() << " bytes";
    edit(std::nullopt, attributes, std::move(callback));
}

void ZMUser::edit(optional<std::string> friendlyName, optional<std::string> attributes, ZMResultCallback callback) {
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    const EditUserCommand<UserInfo> command(client->getExecutor(), userUrl_, client->getCommandTimeout(),
                                            std::move(friendlyName), std::move(attributes));
    // The reply may come after the user is gone. A weak pointer keeps a pending command from
    // prolonging the user's life, and the reply is then dropped.
    std::weak_ptr<ZMUser> weakSelf = weak_from_this();
    (void)command.execute(client->getTransport())
        .then([weakSelf, callback = std::move(callback)](const EditUserCommand<UserInfo>::Result& record) {
            if (const std::shared_ptr<ZMUser> self = weakSelf.lock()) {
                // Posted through the executor, so the caller's callback does not run inside the
                // command's own continuation.
                self->results_->postResult(callback, editResult(record));
            }
        });
}

}  // namespace qrx
