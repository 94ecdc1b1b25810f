#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/AbstractExecutor.h"
#include "foundation/Observable.h"
#include "foundation/ZMJson.h"
#include "messaging/data/IZMDataDocumentObserver.h"
#include "messaging/data/dataWrapper.h"
#include "sync/core/IZSClient.h"
#include "sync/core/IZSDocument.h"
#include "sync/core/IZSDocumentObserver.h"

namespace qrx {

// The messaging side's handle on one synchronised document: its data as a
// ZMJson, and each remote change as the JSON pointers it replaced or added.
// Observers are called on a strand of the executor, never on the thread that
// delivered the event. Always held in a shared pointer.
class ZMDataDocument : public IZSDocumentObserver,
                       public IZMJsonDiffObserver,
                       public std::enable_shared_from_this<ZMDataDocument> {
public:
    using Observers = Observable<IZMDataDocumentObserver>;

    ZMDataDocument(std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
                   std::weak_ptr<IZMDataDocumentObserver> observer);
    ~ZMDataDocument() override;

    ZMDataDocument(const ZMDataDocument&) = delete;
    ZMDataDocument& operator=(const ZMDataDocument&) = delete;

    // The outcome arrives as onObjectBound or onError, also when the sync
    // client refuses the open outright (shut down, an empty name); nothing
    // at all when the client is gone.
    void open(const std::string& uniqueName);
    // The sync client refuses these opens before any document exists, and
    // would refuse every later one too.
    static bool refusedBeforeOpening(const ZErrorInfo& error);
    // Empty while no document is open.
    std::string getSid() const;
    // Always the same object, showing the latest data.
    std::shared_ptr<ZMJson> getJson() const { return json_; }
    // Unsubscribes an open document; the data and the observers stay.
    void close();
    // The owner removes itself here when it stops observing.
    const std::shared_ptr<Observers>& observers() const { return observers_; }

    void onOpened(const std::shared_ptr<IZSDocument>& document) override;
    void onRemoved(bool ownRemoval, const nlohmann::json& lastData) override;
    void onUpdated(bool ownChange, const nlohmann::json& newData, const nlohmann::json& oldData) override;
    void onError(const ZErrorInfo& error) override;

    void onJsonDiff(const std::string& path) override;

private:
    template <typename Call>
    void notify(Call call);

    const std::shared_ptr<Observers> observers_;
    const std::shared_ptr<ZMJson> json_;
    data::OpenedObject<IZSDocument> document_;
    const std::weak_ptr<IZSClient> client_;
    // Orders the replacements of the data with the check of what they replace.
    std::mutex contentMutex_;
    // Whether the data holds nothing a change could be a change of (null, {} or []).
    bool contentEmpty_ = true;
};

}  // namespace qrx
