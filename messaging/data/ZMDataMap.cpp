/*
 * Pages through a whole synchronised map on request and passes remote item changes on to the
 * observers. queryAll starts a loop between requestPage and handleQueryPage that reports each page
 * with a successor through onQueryPage and the last one through onQueryDone, so an observer has to
 * collect the keys itself. An error ends the loop with onQueryError, and the pages told before it
 * stand. The loop holds the map weakly and stops silently once the map is gone.
 */
#include "messaging/data/ZMDataMap.h"

#include <utility>

#include "commands/commandReplies.h"
#include "sync/core/ZSQueryOptions.h"

namespace qrx {

using data::RequestTag;
using MapPtr = IZMDataMapObserver::MapPtr;

ZMDataMap::ZMDataMap(std::string uniqueName, std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
                     std::weak_ptr<IZMDataMapObserver> observer)
    : Wrapper(std::move(uniqueName), std::move(client), std::move(executor), std::move(observer)) {}

ZMDataMap::~ZMDataMap() = default;

void ZMDataMap::queryAll(int requestId) {
    auto map = opened();
    if (!map) return;
    vrtLog(LogLevel::Debug) << RequestTag{requestId} << "querying all items from " << map->getSid();
    requestPage(
        map->queryItems(ZSQueryOptions<std::string>(false, {}, ZSQueryOrder::Ascending, data::kDefaultPageSize)),
        requestId);
}

// The request id travels with the page, so that the reports of simultaneous queries can be told
// apart.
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
    // The sid is only for the debug lines.
    const std::string sid = data::debugLogged() ? getSid() : std::string();
    vrtLog(LogLevel::Debug) << RequestTag{requestId} << "query: got page for " << sid;
    IZMDataMapObserver::Keys keys;
    // Only this page's keys are gathered. A map of 250 keys in pages of 100 gives two onQueryPage
    // calls with 100 keys each and an onQueryDone with 50; a map that fits one page gives
    // onQueryDone alone.
    for (const IZSMap::MapItemPtr& item : result.value->getItems()) keys.push_back(item->key);
    if (result.value->hasNextPage()) {
        vrtLog(LogLevel::Debug) << RequestTag{requestId} << "query page " << sid;
        // This page is told before the next is requested, which keeps the reports in page order.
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

void ZMDataMap::onItemUpdated(bool own, const std::shared_ptr<const tessel::MapItem>& item,
                              nlohmann::json previousData) {
    if (own || !item) return;
    std::string text = data::textOrEmpty(item->data);
    // The previous text is taken before previousData is moved into the diff, since nothing could
    // be read from it afterwards.
    std::string previousText = data::textOrEmpty(previousData);
    data::tellChangedPaths(*this, std::move(previousData), text, item->key);
    notify([key = item->key, text = std::move(text), previousText = std::move(previousText)](
               IZMDataMapObserver& observer, const MapPtr& self) {
        observer.onItemUpdated(self, key, text, previousText);
    });
}

void ZMDataMap::onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& /*revision*/) {
    // The observer learns which map it is but not the state, so only Established may pass.
    if (state != ZSSubscriptionState::Established) return;
    notify([](IZMDataMapObserver& observer, const MapPtr& self) { observer.onSubscriptionStateChanged(self); });
}

}  // namespace qrx
