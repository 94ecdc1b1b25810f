/*
 * Stands in for the data layer and the client when registries, users and participants are tested.
 * A registry asks the factory for a map by name; the factory builds a fake and keeps it under that
 * name, and the test fetches the same fake to set items and read what was called on it. The fakes
 * raise no events themselves, so a test puts an item in first and then calls the observer method
 * it wants. With a map maker set, the factory hands out the maker's maps and keeps no track of
 * them.
 */
#pragma once

// The users' doubles: a data map that records what it is asked and serves
// items the test sets, an objects factory that makes real users over such
// maps (or over whatever the test's map maker gives), and a client that
// records the user events it is told.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "messaging/data/IZMObjectsFactory.h"
#include "messaging/data/ZMDataMap.h"
#include "messaging/data/ZMUsersInternal.h"
#include "messaging/messages/ZMMember.h"
#include "messaging/messages/ZMUser.h"
#include "tests/messaging/data/FakeClientInternal.h"
#include "tests/messaging/data/StubObjectsFactory.h"
#include "tests/support/CallRecorder.h"

namespace qrx::testing {

// "addObserver", "removeObserver", "resubscribe", "unsubscribe", "queryAll".
class FakeDataMap final : public ZMDataMap {
public:
    // The base reads the parameter before it is moved from, because bases are initialised ahead of
    // members. Inside the initialiser list the plain name means the parameter, not the field.
    explicit FakeDataMap(std::string name) : ZMDataMap(name, {}, {}, {}), name(std::move(name)) {}

    void open() override { recorder_.record("open"); }
    std::string getSid() const override { return "MP" + name; }
    // Hands out a copy made under the lock, so a caller that keeps an item does not see a later
    // setItem. An unknown key gives null, not an empty item.
    std::shared_ptr<ZMJson> getItem(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = items_.find(key);
        return found == items_.end() ? nullptr : std::make_shared<ZMJson>(found->second);
    }
    std::shared_ptr<ZMJson> getHeldItem(const std::string& key) override { return getItem(key); }
    void addObserver(const std::weak_ptr<IZMDataMapObserver>&) override { recorder_.record("addObserver"); }
    void removeObserver(const std::weak_ptr<IZMDataMapObserver>&) override { recorder_.record("removeObserver"); }
    void queryAll(int requestId) override { recorder_.record("queryAll " + std::to_string(requestId)); }
    void resubscribe() override { recorder_.record("resubscribe"); }
    void unsubscribe() override { recorder_.record("unsubscribe"); }
    // Ids start at 1 for each map, which is why tests expect queryAll 1 for the first query and
    // queryAll 2 for the next.
    int nextRequestId() override { return ++requestId_; }

    void setItem(const std::string& key, nlohmann::json value) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_[key] = std::move(value);
    }
    std::vector<std::string> calls() const { return recorder_.calls(); }
    void clear() { recorder_.clear(); }

    const std::string name;

private:
    CallRecorder recorder_;
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json> items_;
    int requestId_ = 0;
};

// Makes real users and participants; their maps are FakeDataMaps unless makeMap is set.
class TestObjectsFactory final : public StubObjectsFactory, public std::enable_shared_from_this<TestObjectsFactory> {
public:
    using MapMaker = std::function<std::shared_ptr<ZMDataMap>(const std::string& name,
                                                              std::weak_ptr<AbstractExecutor> executor,
                                                              std::weak_ptr<IZMDataMapObserver> observer)>;

    // Looked at on each createDataMap call, so it affects the maps made after it is set.
    MapMaker makeMap;

    // Real data maps over the sync client from now on.
    void useSyncClient(std::weak_ptr<IZSClient> client) {
        makeMap = [client](const std::string& name, std::weak_ptr<AbstractExecutor> executor,
                           std::weak_ptr<IZMDataMapObserver> observer) {
            auto map = std::make_shared<ZMDataMap>(name, client, std::move(executor), std::move(observer));
            map->open();
            return map;
        };
    }

    // Null when no fake was made under the name; tests also use that to show that no map was asked
    // for.
    std::shared_ptr<FakeDataMap> map(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = maps_.find(name);
        return found == maps_.end() ? nullptr : found->second;
    }
    int usersMade() {
        std::lock_guard<std::mutex> lock(mutex_);
        return usersMade_;
    }

    std::shared_ptr<ZMDataMap> createDataMap(const std::string& name, std::weak_ptr<AbstractExecutor> executor,
                                             std::weak_ptr<IZMDataMapObserver> observer) override {
        if (makeMap) return makeMap(name, std::move(executor), std::move(observer));
        auto made = std::make_shared<FakeDataMap>(name);
        // Puts open first in the fake's recorded calls, ahead of anything its user does.
        made->open();
        std::lock_guard<std::mutex> lock(mutex_);
        // A second map of the same name replaces the first here, so map() gives the newest one.
        maps_[name] = made;
        return made;
    }
    std::shared_ptr<ZMMemberInternal> createMember(ClientRef client, Results results, const ZUri& membersUri,
                                                   const std::string& identity) override {
        auto member = std::make_shared<ZMMember>(std::move(client), std::move(results), membersUri, identity);
        std::lock_guard<std::mutex> lock(mutex_);
        ++membersMade_;
        return member;
    }
    int membersMade() {
        std::lock_guard<std::mutex> lock(mutex_);
        return membersMade_;
    }
    std::shared_ptr<IZMUser> createUser(ClientRef client, Results results, const ZUri& usersLink,
                                        const std::string& identity) override {
        // shared_from_this needs the factory to be held by a shared_ptr and throws
        // std::bad_weak_ptr otherwise. The user is built before the lock is taken, because
        // createDataMap takes the same mutex and it is not recursive.
        auto user = std::make_shared<ZMUser>(shared_from_this(), std::move(results), std::move(client),
                                             usersLink.withPathSegment(identity), identity);
        std::lock_guard<std::mutex> lock(mutex_);
        ++usersMade_;
        return user;
    }

    void shutdown() override {}

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeDataMap>> maps_;
    int usersMade_ = 0;
    int membersMade_ = 0;
};

// Records "updated <identity> <kind>", "subscribed <identity>" and
// "unsubscribed <identity>"; its registry, executor and transport are the
// test's.
class UserEventsClient final : public FakeClientInternal {
public:
    // Weak, so the client does not keep the registry alive; getUsersInternal gives null once the
    // registry is gone.
    std::weak_ptr<ZMUsersInternal> users;

    std::shared_ptr<ZMUsersInternal> getUsersInternal() override { return users.lock(); }

    void onUserUpdated(std::shared_ptr<IZMUser> user, ZMUserUpdate update) override {
        // The kind is written as its number, for example "updated alice 0" after a change of the
        // friendly name.
        recorder_.record("updated " + user->getIdentity() + " " + std::to_string(update));
    }
    void onUserSubscribed(std::shared_ptr<IZMUser> user) override {
        recorder_.record("subscribed " + user->getIdentity());
    }
    void onUserUnsubscribed(std::shared_ptr<IZMUser> user) override {
        recorder_.record("unsubscribed " + user->getIdentity());
    }

    std::vector<std::string> events() const { return recorder_.calls(); }
    void clear() { recorder_.clear(); }

private:
    CallRecorder recorder_;
};

}  // namespace qrx::testing
