#include "messaging/data/ZMDataMap.h"

#include <utility>

#include "commands/commandReplies.h"
#include "sync/core/ZSQueryOptions.h"

namespace qrx {

using data::RequestTag;
using MapPtr = IZMDataMapObserver::MapPtr;

ZMDataMap::ZMDataMap(std::string uniqueName, std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
                     std::weak_ptr<IZMDataMapObserver> observer)
    : executor_(executor),
      observers_(std::make_shared<Observers>(std::move(executor))),
      client_(std::move(client)),
      name_(std::move(uniqueName)) {
    observers_->addObserver(observer);
}

ZMDataMap::~ZMDataMap() = default;

template <typename Call>
void ZMDataMap::notify(Call call) {
    data::notifyObservers(*observers_, weak_from_this(), std::move(call));
}

void ZMDataMap::open() {
    auto client = client_.lock();
    if (!client || name_.empty()) {
        vrtLog(LogLevel::Warning) << data::kMapOpenEmptyId;
        return;
    }
    (void)client->openMap(weak_from_this(), data::openExisting(name_), std::nullopt);
}

std::string ZMDataMap::getSid() const { return map_.sid(); }

std::shared_ptr<ZMJson> ZMDataMap::getItem(const std::string& key) {
    auto map = map_.get();
    if (!map) return nullptr;
    return data::itemJson(map->getItem(key).get());
}

ZMDataMap::ItemFuture ZMDataMap::getItemAsync(const std::string& key) {
    return data::readItemAsync(map_.get(), key, executor_, "get map item " + key);
}

void ZMDataMap::addObserver(const std::weak_ptr<IZMDataMapObserver>& observer) { observers_->addObserver(observer); }

void ZMDataMap::removeObserver(const std::weak_ptr<IZMDataMapObserver>& observer) {
    observers_->removeObserver(observer);
}

void ZMDataMap::queryAll(int requestId) {
    auto map = map_.get();
    if (!map) return;
    vrtLog(LogLevel::Debug) << RequestTag{requestId} << "querying all items from " << map->getSid();
    requestPage(
        map->queryItems(ZSQueryOptions<std::string>(false, {}, ZSQueryOrder::Ascending, data::kDefaultPageSize)),
        requestId);
}

void ZMDataMap::requestPage(future<IZSMap::PaginatorResult> page, int requestId) {
    std::weak_ptr<ZMDataMap> weakSelf = weak_from_this();
    (void)page.handoff(executor_, [weakSelf, requestId](const expected<IZSMap::PaginatorResult>& outcome) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!outcome) return self->failQuery(data::exceptionError(outcome.error()), requestId);
        self->handleQueryPage(outcome.value(), requestId);
    });
}

void ZMDataMap::handleQueryPage(const IZSMap::PaginatorResult& result, int requestId) {
    if (!result.success || !result.value) return failQuery(result.error, requestId);
    const std::string sid = getSid();
    vrtLog(LogLevel::Debug) << RequestTag{requestId} << "query: got page for " << sid;
    IZMDataMapObserver::Keys keys;
    for (const IZSMap::MapItemPtr& item : result.value->getItems()) keys.push_back(item->key);
    if (result.value->hasNextPage()) {
        vrtLog(LogLevel::Debug) << RequestTag{requestId} << "query page " << sid;
        notify([keys = std::move(keys), requestId](IZMDataMapObserver& observer, const MapPtr& self) {
            observer.onQueryPage(self, keys, requestId);
        });
        return requestPage(result.value->requestNextPage(), requestId);
    }
    vrtLog(LogLevel::Debug) << RequestTag{requestId} << "query complete " << sid;
    notify([keys = std::move(keys), requestId](IZMDataMapObserver& observer, const MapPtr& self) {
        observer.onQueryDone(self, keys, requestId);
    });
}

void ZMDataMap::failQuery(const ZErrorInfo& error, int requestId) {
    notify([error, requestId](IZMDataMapObserver& observer, const MapPtr& self) {
        observer.onQueryError(self, error, requestId);
    });
}

void ZMDataMap::resubscribe() {
    if (auto map = map_.get()) return map->subscribe();
    open();
}

void ZMDataMap::unsubscribe() {
    if (auto map = map_.get()) map->unsubscribe();
}

int ZMDataMap::nextRequestId() { return requestCounter_.fetch_add(1) + 1; }

void ZMDataMap::onOpened(const std::shared_ptr<IZSMap>& map) {
    map_.set(map);
    notify([](IZMDataMapObserver& observer, const MapPtr& self) { observer.onObjectBound(self); });
}

void ZMDataMap::onItemAdded(bool own, const std::shared_ptr<const tessel::MapItem>& item) {
    if (own || !item) return;
    notify([key = item->key](IZMDataMapObserver& observer, const MapPtr& self) { observer.onItemAdded(self, key); });
}

void ZMDataMap::onItemUpdated(bool own, const std::shared_ptr<const tessel::MapItem>& item,
                              nlohmann::json previousData) {
    if (own || !item) return;
    const std::string text = data::textOrEmpty(item->data);
    const std::string previousText = data::textOrEmpty(previousData);
    data::tellChangedPaths(*this, previousData, text, item->key);
    notify([key = item->key, text, previousText](IZMDataMapObserver& observer, const MapPtr& self) {
        observer.onItemUpdated(self, key, text, previousText);
    });
}

void ZMDataMap::onItemRemoved(bool own, const std::string& key, nlohmann::json /*previousData*/) {
    if (own) return;
    notify([key](IZMDataMapObserver& observer, const MapPtr& self) { observer.onItemRemoved(self, key); });
}

void ZMDataMap::onError(const ZErrorInfo& error) {
    notify([error](IZMDataMapObserver& observer, const MapPtr& self) { observer.onError(self, error); });
}

void ZMDataMap::onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& /*revision*/) {
    if (state != ZSSubscriptionState::Established) return;
    notify([](IZMDataMapObserver& observer, const MapPtr& self) { observer.onSubscriptionStateChanged(self); });
}

void ZMDataMap::onJsonDiff(const std::string& path, const std::string& key) {
    notify(
        [key, path](IZMDataMapObserver& observer, const MapPtr& self) { observer.onItemKeyChanged(self, key, path); });
}

}  // namespace qrx
