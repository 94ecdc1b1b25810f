#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>

#include "foundation/ZMJson.h"
#include "messaging/data/IZMResult.h"
#include "messaging/data/ZMHTTPRequesterInternal.h"
#include "messaging/data/ZMResultsExecutor.h"

namespace qrx {

// One caller's read while it waits: its callback, and how the answer becomes
// the caller's value. complete posts the callback with its own copy of the
// result on the results executor.

// The conversation kinds: the body is the conversation, null without one.
class IZMHTTPRequest {
public:
    virtual void complete(const IZMResult& result, const std::shared_ptr<ZMJson>& body,
                          const ZMResultsExecutor& results) = 0;
    virtual ~IZMHTTPRequest() = default;
};

template <typename Item>
class IZMHTTPPageRequest {
public:
    virtual void complete(const IZMResult& result, const std::string& nextToken,
                          const std::list<std::shared_ptr<Item>>& items, const ZMResultsExecutor& results) = 0;
    virtual ~IZMHTTPPageRequest() = default;
};

using IZMHTTPListRequest = IZMHTTPPageRequest<IZMChannelDescriptor>;
using IZMHTTPUserListRequest = IZMHTTPPageRequest<IZMUserDescriptor>;
using IZMHTTPDeliveryReceiptListRequest = IZMHTTPPageRequest<IZMDeliveryReceipt>;

class IZMHTTPUserRequest {
public:
    virtual void complete(const IZMResult& result, const std::shared_ptr<IZMUserDescriptor>& user,
                          const ZMResultsExecutor& results) = 0;
    virtual ~IZMHTTPUserRequest() = default;
};

// The integer under the attribute name; only an integer number counts.
class ZMHTTPIntAttributeRequest final : public IZMHTTPRequest {
public:
    ZMHTTPIntAttributeRequest(std::string attribute, ZMHTTPRequesterInternal::IntCallback callback)
        : attribute_(std::move(attribute)), callback_(std::move(callback)) {}
    void complete(const IZMResult& result, const std::shared_ptr<ZMJson>& body,
                  const ZMResultsExecutor& results) override;

private:
    const std::string attribute_;
    const ZMHTTPRequesterInternal::IntCallback callback_;
};

// The conversation as a descriptor of its own.
class ZMHTTPListEntryRequest final : public IZMHTTPRequest {
public:
    explicit ZMHTTPListEntryRequest(ZMHTTPRequesterInternal::ChannelCallback callback)
        : callback_(std::move(callback)) {}
    void complete(const IZMResult& result, const std::shared_ptr<ZMJson>& body,
                  const ZMResultsExecutor& results) override;

private:
    const ZMHTTPRequesterInternal::ChannelCallback callback_;
};

// A page as it is given.
template <typename Item>
class ZMHTTPPageRequest final : public IZMHTTPPageRequest<Item> {
public:
    using Callback = ZMCallback<std::string, std::list<std::shared_ptr<Item>>>;
    explicit ZMHTTPPageRequest(Callback callback) : callback_(std::move(callback)) {}
    void complete(const IZMResult& result, const std::string& nextToken,
                  const std::list<std::shared_ptr<Item>>& items, const ZMResultsExecutor& results) override {
        results.postResultCopy(callback_, result, nextToken, items);
    }

private:
    const Callback callback_;
};

using ZMHTTPListRequest = ZMHTTPPageRequest<IZMChannelDescriptor>;
using ZMHTTPUserListRequest = ZMHTTPPageRequest<IZMUserDescriptor>;
using ZMHTTPDeliveryReceiptListRequest = ZMHTTPPageRequest<IZMDeliveryReceipt>;

class ZMHTTPUserRequest final : public IZMHTTPUserRequest {
public:
    explicit ZMHTTPUserRequest(ZMHTTPRequesterInternal::UserCallback callback) : callback_(std::move(callback)) {}
    void complete(const IZMResult& result, const std::shared_ptr<IZMUserDescriptor>& user,
                  const ZMResultsExecutor& results) override {
        results.postResultCopy(callback_, result, user);
    }

private:
    const ZMHTTPRequesterInternal::UserCallback callback_;
};

}  // namespace qrx
