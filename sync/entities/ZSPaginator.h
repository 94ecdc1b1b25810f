#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/expected.h"
#include "foundation/future.h"
#include "sync/core/IZSPaginator.h"
#include "sync/core/ZSItemId.h"
#include "sync/core/ZSOperationResult.h"
#include "sync/core/ZSQueryOrder.h"
#include "sync/entities/IZSItemQueryProvider.h"
#include "sync/entities/ZSItemKey.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/errorCodes.h"

namespace qrx {

namespace pagination {
inline constexpr const char kVeryLastPageMessage[] = "Pagination is already at the very last page";
inline constexpr const char kVeryFirstPageMessage[] = "Pagination is already at the very first page";
}  // namespace pagination

// One page of a list's or a map's items, read one item at a time from the
// collection, and one item beyond it to learn whether a further page exists.
// A page is filled by its own chain of steps, one after the other, before
// anybody sees it; from then on it never changes.
template <typename Item>
class ZSPaginator final : public IZSPaginator<Item> {
public:
    using Provider = IZSItemQueryProvider<Item>;
    using PageResult = typename IZSPaginator<Item>::PageResult;

    // A filled page; its promise, and so every later step, is bound to the
    // executor given.
    static future<PageResult> create(std::weak_ptr<AbstractExecutor> executor, ZSQueryOrder order,
                                     ZSQueryOrder fetchOrder, const ZSItemId& from, unsigned pageSize,
                                     std::shared_ptr<Provider> provider, bool inclusive) {
        auto paginator = std::make_shared<ZSPaginator>(executor, order, fetchOrder, pageSize, std::move(provider));
        auto filling = std::make_shared<Filling>(std::move(executor), std::move(paginator));
        future<PageResult> page = filling->promise.getFuture();
        chainedPopulator(filling, from, inclusive);
        return page;
    }

    ZSPaginator(std::weak_ptr<AbstractExecutor> executor, ZSQueryOrder order, ZSQueryOrder fetchOrder,
                unsigned pageSize, std::shared_ptr<Provider> provider)
        : executor_(std::move(executor)),
          order_(order),
          fetchOrder_(fetchOrder),
          pageSize_(pageSize),
          provider_(std::move(provider)) {}

    std::vector<Item> getItems() const override { return items_; }
    bool hasNextPage() const override { return !nextCursor().empty(); }
    bool hasPreviousPage() const override { return !previousCursor().empty(); }
    unsigned getPageSize() const override { return pageSize_; }

    future<PageResult> requestNextPage() override {
        const ZSItemId& cursor = nextCursor();
        if (cursor.empty()) return failedPage(pagination::kVeryLastPageMessage);
        return create(executor_, order_, order_, cursor, pageSize_, provider_, false);
    }

    // Read away from this page in the opposite order, and kept in that order.
    future<PageResult> requestPreviousPage() override {
        const ZSItemId& cursor = previousCursor();
        if (cursor.empty()) return failedPage(pagination::kVeryFirstPageMessage);
        return create(executor_, order_, opposite(order_), cursor, pageSize_, provider_, false);
    }

private:
    // The caller's promise and the page under construction, held by the step
    // that runs. A chain that stops because the executor went fails the page.
    struct Filling {
        Filling(std::weak_ptr<AbstractExecutor> executor, std::shared_ptr<ZSPaginator> paginator)
            : promise(std::move(executor)), paginator(std::move(paginator)) {}
        ~Filling() {
            if (!done) fail(std::make_exception_ptr(std::runtime_error(kExecutorShutDownMessage)));
        }
        Filling(const Filling&) = delete;
        Filling& operator=(const Filling&) = delete;

        void finish(PageResult result) {
            done = true;
            promise.setValue(std::move(result));
        }
        void fail(std::exception_ptr error) {
            done = true;
            promise.setException(std::move(error));
        }

        qrx::promise<PageResult> promise;
        const std::shared_ptr<ZSPaginator> paginator;
        bool done = false;
    };

    static ZSQueryOrder opposite(ZSQueryOrder order) {
        return order == ZSQueryOrder::Ascending ? ZSQueryOrder::Descending : ZSQueryOrder::Ascending;
    }

    // One item from the provider. Code 1402 ends the page; any other failure
    // fails it, the items read so far going with it.
    static void chainedPopulator(const std::shared_ptr<Filling>& filling, const ZSItemId& from, bool inclusive) {
        const bool fromCursor = !from.empty();
        const ZSPaginator& page = *filling->paginator;
        future<typename Provider::Result> next;
        try {
            next = queryItemsInOrder(*page.provider_, page.fetchOrder_, from, page.pageSize_, inclusive);
        } catch (...) {
            filling->fail(std::current_exception());
            return;
        }
        // Posted, so that a page answered from the cache is not filled by
        // recursion on one stack.
        next.handoff(next.state()->executor(),
                     [filling, fromCursor](const expected<typename Provider::Result>& outcome) {
                         if (!outcome.hasValue()) {
                             filling->fail(outcome.error());
                             return;
                         }
                         const typename Provider::Result& result = outcome.value();
                         if (!result.success) {
                             if (result.error.code == error_codes::kNoMoreItems) {
                                 filling->finish(PageResult::fromValue(filling->paginator));
                             } else {
                                 filling->finish(PageResult::fromError(result.error));
                             }
                             return;
                         }
                         if (filling->paginator->acceptItem(result.value, fromCursor)) {
                             filling->finish(PageResult::fromValue(filling->paginator));
                         } else {
                             chainedPopulator(filling, itemCursor(*result.value), false);
                         }
                     });
    }

    // Whether the page is complete: an item beyond the page size only proves
    // that a further page exists.
    bool acceptItem(const Item& item, bool fromCursor) {
        if (items_.empty() && fromCursor) frontCursor_ = itemCursor(*item);
        if (items_.size() < pageSize_) {
            items_.push_back(item);
            return false;
        }
        if (!items_.empty()) backCursor_ = itemCursor(*items_.back());
        return true;
    }

    const ZSItemId& nextCursor() const { return fetchOrder_ == order_ ? backCursor_ : frontCursor_; }
    const ZSItemId& previousCursor() const { return fetchOrder_ == order_ ? frontCursor_ : backCursor_; }

    future<PageResult> failedPage(const char* message) const {
        qrx::promise<PageResult> failed(executor_);
        failed.setValue(PageResult::fromError(ZErrorInfo(0, error_codes::kNoMoreItems, message)));
        return failed.getFuture();
    }

    const std::weak_ptr<AbstractExecutor> executor_;
    const ZSQueryOrder order_;
    const ZSQueryOrder fetchOrder_;  // order, or its opposite for a page reached backwards
    const unsigned pageSize_;
    const std::shared_ptr<Provider> provider_;
    std::vector<Item> items_;  // in fetch order
    ZSItemId frontCursor_;     // the first item read, when read from a cursor
    ZSItemId backCursor_;      // the last item, when a further one exists
};

}  // namespace qrx
