#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qrx {

// The outcome every asynchronous messaging operation hands to its callback.
class IZMResult {
public:
    // Exactly a status within 200 to 299; the code is not looked at.
    virtual bool isSuccessful() const = 0;
    virtual int32_t getCode() const = 0;
    virtual int32_t getStatus() const = 0;
    virtual const std::string& getMessage() const = 0;
    virtual ~IZMResult() = default;
};

// A callback of a messaging operation: the result first, then what the
// operation produced.
template <typename... Values>
using ZMCallback = std::function<void(std::shared_ptr<IZMResult>, Values...)>;
using ZMResultCallback = ZMCallback<>;

}  // namespace qrx
