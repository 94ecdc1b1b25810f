/*
 * Follows one sync document: keeps its JSON locally and turns the transport's callbacks into
 * observer calls, all sent through notify. After open, onOpened stores the document and its first
 * content; onUpdated then compares each new content with the stored one and reports the changed
 * paths through onJsonDiff. contentMutex_ guards json_ and contentEmpty_, which have to change
 * together.
 */
#include "messaging/data/ZMDataDocument.h"

#include <utility>

#include "commands/commandReplies.h"
#include "transport/http/errorCodes.h"

namespace qrx {

namespace {

// Null, {} and [] count as nothing; 0, false and "" do not.
bool holdsNothing(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

}  // namespace

// Opening is left to a separate call because weak_from_this is empty until a shared pointer owns
// the object.
ZMDataDocument::ZMDataDocument(std::weak_ptr<IZSClient> client, std::weak_ptr<AbstractExecutor> executor,
                               std::weak_ptr<IZMDataDocumentObserver> observer)
    : observers_(std::make_shared<Observers>(std::move(executor))),
      json_(std::make_shared<ZMJson>()),
      client_(std::move(client)) {
    observers_->addObserver(observer);
}

ZMDataDocument::~ZMDataDocument() = default;

template <typename Call>
void ZMDataDocument::notify(Call call) {
    data::notifyObservers(*observers_, weak_from_this(), std::move(call));
}

void ZMDataDocument::open(const std::string& uniqueName) {
    auto client = client_.lock();
    if (!client) return;
    // A refusal reaches no observer call, only the open's future; every other
    // outcome comes back through the observer calls.
    auto opened = client->openDocument(weak_from_this(), data::openExisting(uniqueName), std::nullopt);
    if (!opened.valid()) return;
    (void)opened.then([weak = weak_from_this()](const IZSClient::OpenFuture<IZSDocument>::value_type& result) {
        // Passing on the other errors here as well would report them twice.
        if (result.success || !refusedBeforeOpening(result.error)) return;
        // The weak pointer lets the document be released while the open is pending; its error is
        // then dropped.
        if (auto self = weak.lock()) self->onError(result.error);
    });
}

bool ZMDataDocument::refusedBeforeOpening(const ZErrorInfo& error) {
    return error.code == error_codes::kClientTerminated || error.code == error_codes::kInvalidUniqueName;
}

std::string ZMDataDocument::getSid() const { return document_.sid(); }

void ZMDataDocument::close() {
    if (auto document = document_.get()) document->unsubscribe();
}

void ZMDataDocument::onOpened(const std::shared_ptr<IZSDocument>& document) {
    const nlohmann::json data = document ? document->getData() : nlohmann::json();
    // Stored before observers are told, so getSid already answers for this document when they are
    // called.
    document_.set(document);
    {
        std::lock_guard<std::mutex> lock(contentMutex_);
        json_->parse(data::compactText(data));
        contentEmpty_ = holdsNothing(data);
    }
    notify([](IZMDataDocumentObserver& observer, const std::shared_ptr<ZMDataDocument>& self) {
        observer.onObjectBound(self);
    });
}

// json_ and document_ stay as they are, so an observer can still ask for the sid of the removed
// document.
void ZMDataDocument::onRemoved(bool /*ownRemoval*/, const nlohmann::json& /*lastData*/) {
    vrtLog(LogLevel::Info) << data::kDocumentRemotelyDeleted << getSid();
    notify([](IZMDataDocumentObserver& observer, const std::shared_ptr<ZMDataDocument>& self) {
        observer.onRemoved(self);
    });
}

void ZMDataDocument::onUpdated(bool /*ownChange*/, const nlohmann::json& newData, const nlohmann::json& /*oldData*/) {
    vrtLog(LogLevel::Debug) << data::kDocumentRemotelyModified << getSid();
    const std::string text = data::compactText(newData);
    std::lock_guard<std::mutex> lock(contentMutex_);
    if (contentEmpty_) {
        // ZMJson::update reports nothing over an empty value, which would
        // lose the first change of a document opened empty: its paths are
        // those of a change from an empty object.
        json_->parse(text);
        // From {} to {"a":1,"b":{"c":2}} the paths are "/a" and "/b", not "/b/c", as an added
        // member is one entry. If the new content is not an object, the single path is empty.
        for (const auto& entry : nlohmann::json::diff(nlohmann::json::object(), newData)) {
            onJsonDiff(entry.at("path").get<std::string>());
        }
    } else {
        json_->update(*this, text);
    }
    // Set last, since the branch above needs the flag of the previous content. A document changed
    // to {} takes the first branch next time.
    contentEmpty_ = holdsNothing(newData);
}

void ZMDataDocument::onError(const ZErrorInfo& error) {
    notify([error](IZMDataDocumentObserver& observer, const std::shared_ptr<ZMDataDocument>& self) {
        observer.onError(self, error);
    });
}

void ZMDataDocument::onJsonDiff(const std::string& path) {
    // The path is captured by value, so the observer call does not depend on the caller's string.
    notify([path](IZMDataDocumentObserver& observer, const std::shared_ptr<ZMDataDocument>& self) {
        observer.onKeyChanged(self, path);
    });
}

}  // namespace qrx
