#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "foundation/AbstractExecutor.h"
#include "messaging/data/IZMResult.h"
#include "messaging/data/ZMResult.h"
#include "transport/http/ZErrorInfo.h"

namespace qrx {

namespace details {
// Keeps the trailing values out of deduction: the callback alone decides the types.
template <typename T>
struct NonDeduced {
    using type = T;
};
}  // namespace details

// Delivers results to callbacks on the executor's event loop, never on the
// caller's stack, so a callback may call back into the object that answered.
// Posts are independent: two results are ordered only on a one-thread
// executor. An empty callback is never posted, and once the executor is gone
// results are dropped. Keeps no state but the executor and takes no lock.
class ZMResultsExecutor {
public:
    explicit ZMResultsExecutor(std::weak_ptr<AbstractExecutor> executor);

    template <typename... Values>
    void postResult(const ZMCallback<Values...>& callback, std::shared_ptr<IZMResult> result,
                    typename details::NonDeduced<Values>::type... values) const {
        if (!callback) return;
        post([callback, result = std::move(result), values = std::make_tuple(std::decay_t<Values>(values)...)] {
            std::apply([&](const auto&... held) { callback(result, held...); }, values);
        });
    }

    template <typename... Values>
    void postResultCode(const ZMCallback<Values...>& callback, int32_t code,
                        typename details::NonDeduced<Values>::type... values) const {
        if (callback) postResult(callback, makeResult(code), values...);
    }

    template <typename... Values>
    void postResultCopy(const ZMCallback<Values...>& callback, const IZMResult& result,
                        typename details::NonDeduced<Values>::type... values) const {
        if (callback) postResult(callback, makeResultCopy(result), values...);
    }

    template <typename... Values>
    void postErrorResult(const ZMCallback<Values...>& callback, const ZErrorInfo& error,
                         typename details::NonDeduced<Values>::type... values) const {
        if (callback) postResult(callback, makeErrorResult(error), values...);
    }

    // The executor whose event loop the results are posted to, which the
    // objects also give their data wrappers.
    const std::weak_ptr<AbstractExecutor>& executor() const { return executor_; }

private:
    void post(std::function<void()> task) const;

    const std::weak_ptr<AbstractExecutor> executor_;
};

}  // namespace qrx
