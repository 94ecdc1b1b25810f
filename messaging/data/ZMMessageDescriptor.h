#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMMessageDescriptor.h"

namespace qrx {

// Copies its values out of the JSON; only its owner changes them afterwards.
class ZMMessageDescriptor final : public ZMMessageDescriptorInternal {
public:
    // Without JSON the index is -1; with JSON but no usable "index" it is 0.
    explicit ZMMessageDescriptor(const std::shared_ptr<ZMJson>& json);

    const std::string& getSid() const override { return sid_; }
    const std::string& getAuthor() const override { return author_; }
    const std::string& getTimestamp() const override { return timestamp_; }
    int64_t getIndex() const override { return index_; }

    void setSid(std::string sid) override { sid_ = std::move(sid); }
    void setAuthor(std::string author) override { author_ = std::move(author); }
    void setTimestamp(std::string timestamp) override { timestamp_ = std::move(timestamp); }
    void setIndex(int64_t index) override { index_ = index; }

private:
    std::string sid_;
    std::string author_;
    std::string timestamp_;
    int64_t index_ = -1;
};

}  // namespace qrx
