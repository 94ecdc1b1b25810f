/*
 * Stores the values for an open and hands them back through the IZSOpenOptions interface. Each
 * setter returns the object itself, so calls can be chained, as in setMode(mode).setTtl(60).
 * Values are stored unchecked and without a lock, so filling must be finished before another
 * thread reads.
 */
#pragma once

#include <string>
#include <utility>

#include "sync/core/IZSOpenOptions.h"

namespace qrx {

// Options as the callers fill them in: a create with no ttl unless told otherwise.
class ZSOpenOptions final : public IZSOpenOptions {
public:
    // The string and JSON getters return copies, so a value already read does not change with a
    // later setter.
    std::string uniqueName() const override { return uniqueName_; }
    int mode() const override { return mode_; }
    std::string purpose() const override { return purpose_; }
    nlohmann::json context() const override { return context_; }
    nlohmann::json data() const override { return data_; }
    Strategy strategy() const override { return strategy_; }
    int ttl() const override { return ttl_; }

    ZSOpenOptions& setUniqueName(std::string uniqueName) {
        uniqueName_ = std::move(uniqueName);
        return *this;
    }
    ZSOpenOptions& setMode(int mode) {
        mode_ = mode;
        return *this;
    }
    ZSOpenOptions& setPurpose(std::string purpose) {
        purpose_ = std::move(purpose);
        return *this;
    }
    ZSOpenOptions& setContext(nlohmann::json context) {
        context_ = std::move(context);
        return *this;
    }
    ZSOpenOptions& setData(nlohmann::json data) {
        data_ = std::move(data);
        return *this;
    }
    ZSOpenOptions& setStrategy(Strategy strategy) {
        strategy_ = strategy;
        return *this;
    }
    ZSOpenOptions& setTtl(int ttl) {
        ttl_ = ttl;
        return *this;
    }

private:
    std::string uniqueName_;
    int mode_ = Create;
    std::string purpose_;
    // Until set, context and data are JSON null, not an empty object.
    nlohmann::json context_;
    nlohmann::json data_;
    Strategy strategy_ = 0;
    int ttl_ = -1;
};

}  // namespace qrx
