#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/future.h"
#include "foundation/optional.h"
#include "sync/core/IZSMutator.h"
#include "sync/core/ZSDocumentMetadata.h"
#include "sync/core/ZSOperationResult.h"

namespace qrx {

// The synchronised document as its users see it: one JSON value. Writes are
// queued and run one at a time; their futures fail with a ZErrorInfo, never
// with an exception.
class IZSDocument {
public:
    using DataResult = ZSOperationResult<nlohmann::json>;
    using VoidResult = ZSOperationResult<void>;

    // Set once, by the open or create, before the document is handed out.
    virtual const std::string& getSid() const = 0;
    // Empty when there is none.
    virtual std::string getUniqueName() const = 0;
    virtual std::string getPurpose() const = 0;
    // Seconds since the epoch.
    virtual optional<int64_t> getDateExpires() const = 0;
    virtual optional<int64_t> getDateUpdated() const = 0;
    virtual nlohmann::json getData() const = 0;
    // ttl in seconds.
    virtual future<VoidResult> setTtl(int ttl) = 0;
    // Null data fails at once. A queued setData or mutateData not yet started
    // gives way to a later setData, whose result its callers then receive.
    virtual future<DataResult> setData(nlohmann::json data, std::shared_ptr<ZSDocumentMetadata> metadata) = 0;
    // The mutator is called with the data as last read and answers the new
    // data, or null to leave the document as it is (the caller then gets the
    // current data). When the service holds a newer revision, the document is
    // read again and the mutator called again.
    virtual future<DataResult> mutateData(std::shared_ptr<IZSMutator> mutator,
                                          std::shared_ptr<ZSDocumentMetadata> metadata) = 0;
    virtual future<VoidResult> removeDocument() = 0;
    // Keeps the document subscribed to its remote changes.
    virtual void subscribe() = 0;
    virtual void unsubscribe() = 0;
    virtual ~IZSDocument() = default;
};

}  // namespace qrx
