#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/AbstractExecutor.h"
#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/entities/IZSItemQueryProvider.h"
#include "sync/entities/ZSEntityCache.h"
#include "sync/entities/ZSItemKey.h"
#include "tests/support/ManualExecutor.h"
#include "tests/support/ResultWaiter.h"
#include "transport/http/ZErrorInfo.h"
#include "transport/http/errorCodes.h"

namespace qrx::testing {

template <typename K>
using ItemOf = std::shared_ptr<const typename ZSItemKey<K>::Item>;

// A collection of the given keys (each item's data is its key) that answers
// the views' queries one item at a time, as a collection does; its promises
// run their continuations on the executor given. Any call can be made to
// fail instead, with an error record or an exception.
template <typename K>
class FakeItemProvider final : public IZSItemQueryProvider<ItemOf<K>> {
public:
    using Result = typename IZSItemQueryProvider<ItemOf<K>>::Result;
    struct Call {
        ZSQueryOrder order;
        ZSItemId from;
        unsigned pageSize;
        bool inclusive;
    };

    FakeItemProvider(std::shared_ptr<AbstractExecutor> executor, std::vector<K> keys)
        : executor_(std::move(executor)), keys_(std::move(keys)) {
        std::sort(keys_.begin(), keys_.end());
    }

    future<Result> queryItemsDescending(ZSItemId from, unsigned pageSize, bool inclusive) override {
        return answer({ZSQueryOrder::Descending, std::move(from), pageSize, inclusive});
    }
    future<Result> queryItemsAscending(ZSItemId from, unsigned pageSize, bool inclusive) override {
        return answer({ZSQueryOrder::Ascending, std::move(from), pageSize, inclusive});
    }

    std::vector<Call> calls;
    // By the number of the call, counted from 0.
    std::map<std::size_t, ZErrorInfo> failures;
    std::map<std::size_t, std::exception_ptr> exceptions;

private:
    future<Result> answer(Call call) {
        const std::size_t number = calls.size();
        calls.push_back(call);
        promise<Result> answered(executor_);
        future<Result> result = answered.getFuture();
        if (failures.count(number)) {
            answered.setValue(Result::fromError(failures.at(number)));
        } else if (exceptions.count(number)) {
            answered.setException(exceptions.at(number));
        } else if (optional<K> key = find(call)) {
            const CachedEntity snapshot("ES1", nlohmann::json(*key), "r1", 1, std::nullopt, std::nullopt);
            answered.setValue(Result::fromValue(makeItem(*key, snapshot)));
        } else {
            answered.setValue(
                Result::fromError(ZErrorInfo(0, error_codes::kNoMoreItems, ZSItemKey<K>::kReachedLastItemMessage)));
        }
        return result;
    }

    optional<K> find(const Call& call) const {
        const optional<K>& from = ZSItemKey<K>::of(call.from);
        if (call.order == ZSQueryOrder::Ascending) {
            auto it = keys_.begin();
            if (from)
                it = call.inclusive ? std::lower_bound(it, keys_.end(), *from)
                                    : std::upper_bound(it, keys_.end(), *from);
            if (it == keys_.end()) return {};
            return *it;
        }
        auto it = keys_.end();
        if (from)
            it = call.inclusive ? std::upper_bound(keys_.begin(), it, *from)
                                : std::lower_bound(keys_.begin(), it, *from);
        if (it == keys_.begin()) return {};
        return *std::prev(it);
    }

    const std::shared_ptr<AbstractExecutor> executor_;
    std::vector<K> keys_;
};

// The outcome of a future once the executor has run what is queued; nothing
// when it has not arrived by then.
template <typename T>
optional<T> settle(ManualExecutor& executor, const future<T>& result) {
    ResultWaiter<T> waiter(result);
    executor.runPending();
    if (!waiter.arrived()) return {};
    return waiter.wait();
}

// The exception a future holds once the executor has run what is queued.
template <typename T>
std::exception_ptr settleError(ManualExecutor& executor, const future<T>& result) {
    ResultWaiter<T> waiter(result);
    executor.runPending();
    if (!waiter.arrived()) return nullptr;
    return waiter.error();
}

}  // namespace qrx::testing
