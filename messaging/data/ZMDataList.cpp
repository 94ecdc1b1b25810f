/*
 * Turns the events of one synchronised list into observer calls and runs its item queries. A query
 * picks a direction and a start, then alternates between requestPage and handleQueryPage, each
 * step handing the gathered items to the next, until finishQuery or failQuery reports the outcome.
 * The continuations hold the list weakly, so a query whose list has been destroyed ends without a
 * report. Item and context changes flagged as own are dropped before they reach notify.
 */
#include "messaging/data/ZMDataList.h"

#include <algorithm>
#include <utility>

#include "commands/commandReplies.h"
#include "commands/readIntParameter.h"
#include "foundation/constants.h"

namespace qrx {

using data::RequestTag;
using ListPtr = IZMDataListObserver::ListPtr;

// context_ exists from the start, so getContext never returns null, even before the first context
// arrives. A null configuration is allowed: query then uses the default page size.
ZMDataList::ZMDataList(std::string uniqueName, std::weak_ptr<IZSClient> client,
                       std::weak_ptr<AbstractExecutor> executor,
                       std::shared_ptr<IZDConfigurationProvider> configuration,
                       std::weak_ptr<IZMDataListObserver> observer)
    : DataWrapper(std::move(uniqueName), std::move(client), std::move(executor), std::move(observer)),
      configuration_(std::move(configuration)),
      context_(std::make_shared<ZMJson>()) {}

ZMDataList::~ZMDataList() = default;

void ZMDataList::onItemUpdated(bool own, const std::shared_ptr<const tessel::ListItem>& item,
                               nlohmann::json previousData) {
    if (own || !item) return;
    std::string text = data::textOrEmpty(item->data);
    // The diff must come before the callback below is built, because that lambda moves text away.
    data::tellChangedPaths(*this, std::move(previousData), text, item->index);
    notify([index = item->index, text = std::move(text)](IZMDataListObserver& observer, const ListPtr& self) {
        observer.onItemUpdated(self, index, text);
    });
}

void ZMDataList::onContextUpdated(bool own, const std::shared_ptr<const tessel::Context>& context,
                                  nlohmann::json /*previousData*/) {
    if (own) return;
    if (context && !context->data.is_null()) {
        // The text is parsed into the existing object, since getContext hands out that one
        // pointer; a new object would leave its holders with the old data. The replacement also
        // comes before the notification, so an observer that calls getContext from it finds this
        // change or a newer one.
        context_->parse(data::compactText(context->data));
    } else {
        // What an unparsable text leaves, without the parse error in the log.
        context_->parse(messaging::kEmptyJsonObject);
    }
    notify([](IZMDataListObserver& observer, const ListPtr& self) { observer.onContextUpdated(self); });
}

void ZMDataList::onSubscriptionStateChanged(ZSSubscriptionState state, const std::string& /*revision*/) {
    // The observer call carries no state, so an observer could not tell another state from
    // Established if it were let through.
    if (state != ZSSubscriptionState::Established) return;
    notify([](IZMDataListObserver& observer, const ListPtr&) { observer.onSubscriptionStateChanged(); });
}

std::shared_ptr<ZMJson> ZMDataList::getContext() { return context_; }

void ZMDataList::addItem(const std::shared_ptr<ZMJson>& data, int requestId) {
    auto list = opened();
    if (!list) {
        notify([requestId](IZMDataListObserver& observer, const ListPtr& self) {
            observer.onItemAddResult(self, ZErrorInfo(), requestId);
        });
        return;
    }
    // Dumping and parsing gives the list a value of its own, detached from the caller's object,
    // which may change afterwards. A null pointer is added as JSON null.
    nlohmann::json value = data ? ZMJson::parseText(data->dump()) : nlohmann::json();
    std::weak_ptr<ZMDataList> weakSelf = weak_from_this();
    (void)list->addItem(std::move(value), nullptr)
        .handoff(executor_, [weakSelf, requestId](const expected<IZSList::ItemResult>& outcome) {
            // Success needs both a future that ended normally and a result that says so. The
            // outcome is tested first because value() may be read only when there is one.
            if (outcome && outcome.value().success) return;
            auto self = weakSelf.lock();
            if (!self) return;
            const ZErrorInfo error = outcome ? outcome.value().error : data::exceptionError(outcome.error());
            vrtLog(LogLevel::Warning) << RequestTag{requestId} << data::kAddListItemError << self->getSid() << ", "
                                      << error.code << " " << error.message;
            self->notify([error, requestId](IZMDataListObserver& observer, const ListPtr& list) {
                observer.onItemAddResult(list, error, requestId);
            });
        });
}

// Asks newest first, so that the first items to arrive are the last ones of the list. With indexes
// 1 to 10 and a count of 3, the query gathers 10, 9, 8 and reports 8, 9, 10.
void ZMDataList::queryLast(uint32_t count, int requestId) {
    const auto list = opened();
    if (!list) return failQuery(ZErrorInfo(), requestId);
    if (ZLLogLine line = vrtLog(LogLevel::Debug); line.enabled()) {
        line << RequestTag{requestId} << "querying last " << count << " items from " << getSid();
    }
    // The page size of 0 never reaches the list: query sets the real one first.
    query(*list, ZSQueryOptions<int64_t>(false, 0, ZSQueryOrder::Descending, 0), true, count, requestId);
}

// The pages already arrive in the order in which they are reported, so reverse is false.
void ZMDataList::queryAfter(int64_t index, uint32_t count, int requestId) {
    const auto list = opened();
    if (!list) return failQuery(ZErrorInfo(), requestId);
    if (ZLLogLine line = vrtLog(LogLevel::Debug); line.enabled()) {
        line << RequestTag{requestId} << "querying " << count << " items after " << index << " from " << getSid();
    }
    query(*list, ZSQueryOptions<int64_t>(true, index, ZSQueryOrder::Ascending, 0), false, count, requestId);
}

// Descending order makes a limited count keep the items nearest to the index; finishQuery turns
// them round.
void ZMDataList::queryBefore(int64_t index, uint32_t count, int requestId) {
    const auto list = opened();
    if (!list) return failQuery(ZErrorInfo(), requestId);
    if (ZLLogLine line = vrtLog(LogLevel::Debug); line.enabled()) {
        line << RequestTag{requestId} << "querying " << count << " items before " << index << " from " << getSid();
    }
    query(*list, ZSQueryOptions<int64_t>(true, index, ZSQueryOrder::Descending, 0), true, count, requestId);
}

void ZMDataList::query(IZSList& list, ZSQueryOptions<int64_t> options, bool reverse, uint32_t count, int requestId) {
    vrtLog(LogLevel::Debug) << RequestTag{requestId} << "initiating query for " << list.getSid();
    // The page size is the smaller of this maximum and the count. With a maximum of 100 and a
    // count of 250, full pages bring 100, 100 and 100, and the last is cut to 50; a count of 20
    // asks for a single page of 20.
    const int largest = configuration_
                            ? readIntParameter(*configuration_, config_keys::kTesselMaxPageSize, data::kDefaultPageSize)
                            : static_cast<int>(data::kDefaultPageSize);
    // Compared as unsigned: a negative setting is a huge page, bounded by the count.
    options.setPageSize(std::min(static_cast<uint32_t>(largest), count));
    requestPage(list.queryItems(options), Items(), count, requestId, reverse);
}

// The whole state of a query travels in these arguments and none of it in a member, so several
// queries can run at once. The continuation is mutable because it moves gathered out of itself.
void ZMDataList::requestPage(future<IZSList::PaginatorResult> page, Items gathered, uint32_t count, int requestId,
                             bool reverse) {
    std::weak_ptr<ZMDataList> weakSelf = weak_from_this();
    (void)page.handoff(executor_, [weakSelf, gathered = std::move(gathered), count, requestId,
                                   reverse](const expected<IZSList::PaginatorResult>& outcome) mutable {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!outcome) return self->failQuery(data::exceptionError(outcome.error()), requestId);
        self->handleQueryPage(outcome.value(), std::move(gathered), count, requestId, reverse);
    });
}

void ZMDataList::handleQueryPage(const IZSList::PaginatorResult& result, Items gathered, uint32_t count, int requestId,
                                 bool reverse) {
    // One failed page ends the whole query: what earlier pages brought is dropped and only the
    // error is reported. A success without a paginator counts as a failure too, as the code below
    // dereferences it.
    if (!result.success || !result.value) return failQuery(result.error, requestId);
    // The sid is only for the debug lines.
    const std::string sid = data::debugLogged() ? getSid() : std::string();
    const Items page = result.value->getItems();
    // The subtraction cannot wrap: another page is requested only while gathered holds fewer than
    // count items, and for a count of 0 both sides are 0.
    const std::size_t taken = std::min<std::size_t>(count - gathered.size(), page.size());
    vrtLog(LogLevel::Debug) << RequestTag{requestId} << "query: got page for " << sid << " size " << page.size()
                            << " count " << taken;
    // A descending query gathers newest first and is reported reversed, so
    // that each page costs its own items only.
    gathered.insert(gathered.end(), page.begin(), page.begin() + static_cast<std::ptrdiff_t>(taken));
    // Reaching the count exactly ends the query without asking for a further page. A count of 0
    // ends here on the first page, with an empty result.
    if (gathered.size() >= count) {
        vrtLog(LogLevel::Debug) << RequestTag{requestId} << data::kQueryCompleted << sid;
        return finishQuery(gathered, reverse, requestId);
    }
    // Running out of items is not an error: a shorter result is reported through the same
    // onQueryDone.
    if (!result.value->hasNextPage()) {
        vrtLog(LogLevel::Debug) << RequestTag{requestId} << data::kQueryNoMoreItems << sid;
        return finishQuery(gathered, reverse, requestId);
    }
    requestPage(result.value->requestNextPage(), std::move(gathered), count, requestId, reverse);
}

void ZMDataList::finishQuery(const Items& gathered, bool reverse, int requestId) {
    if (ZLLogLine line = vrtLog(LogLevel::Debug); line.enabled()) {
        line << RequestTag{requestId} << "query done " << getSid();
    }
    std::vector<int64_t> indexes;
    indexes.reserve(gathered.size());
    for (const ItemPtr& item : gathered) indexes.push_back(item->index);
    if (reverse) std::reverse(indexes.begin(), indexes.end());
    notify([indexes = std::move(indexes), requestId](IZMDataListObserver& observer, const ListPtr& self) {
        observer.onQueryDone(self, indexes, requestId);
    });
}

void ZMDataList::failQuery(const ZErrorInfo& error, int requestId) {
    // A query before the open is answered with the empty record, unlogged.
    if (opened()) {
        vrtLog(LogLevel::Warning) << RequestTag{requestId} << data::kQueryError << getSid() << ", " << error.code << " "
                                  << error.message;
    }
    notify([error, requestId](IZMDataListObserver& observer, const ListPtr& self) {
        observer.onQueryError(self, error, requestId);
    });
}

}  // namespace qrx
