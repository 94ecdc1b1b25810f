/*
 * A mutex-guarded map stands in for the configuration source, so a test thread can call set while
 * the code under test calls get.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "foundation/IZDConfigurationProvider.h"

namespace qrx::testing {

// Configuration keys from a map that tests may change while the code runs.
class FakeConfiguration : public IZDConfigurationProvider {
public:
    FakeConfiguration() = default;
    explicit FakeConfiguration(std::map<std::string, std::string> values) : values_(std::move(values)) {}

    // Returns a copy made under the lock, which a later set can't change; a key that was never
    // given yields nullopt.
    optional<std::string> get(const std::string& key) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }

    void set(const std::string& key, std::string value) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_[key] = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

}  // namespace qrx::testing
