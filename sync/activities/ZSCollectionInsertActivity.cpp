/*
 * Adds an item to a list or map with a POST to the collection's items URL. parseResponse() sends a
 * 201 to parseAdded(), which builds the item's id from the reply, and a map's 409 to
 * parseConflict(), which reports the URL of the item already there. The two treat errors in
 * opposite ways: parseAdded() ends as done with a report, parseConflict() falls back to a plain
 * failure.
 */
#include "sync/activities/ZSCollectionInsertActivity.h"

#include <exception>
#include <utility>

#include "foundation/jsonInput.h"
#include "sync/activities/DocumentRevision.h"
#include "transport/http/ZNHttpMethod.h"

namespace qrx {

using namespace activity_rules;

namespace {
// Used for an unknown object type as well as for both kinds of exception in parseAdded().
const char* const kUnreadable = "Failed parsing collection insert response";
}

ZSCollectionInsertActivity::ZSCollectionInsertActivity(std::shared_ptr<IZSCoreDataActivityContext> context,
                                                       std::shared_ptr<AbstractExecutor> executor,
                                                       std::weak_ptr<ZSRegistry> registry,
                                                       std::weak_ptr<IZSCollectionActivityObserver> observer, int id,
                                                       int objectType, std::string itemsUrl, ZSItemId itemId,
                                                       nlohmann::json data, std::shared_ptr<ZSObjectMetadata> metadata)
    : ZSObservedActivity(std::move(context), std::move(executor), std::move(registry), std::move(observer), id,
                         "ZSCollectionInsertActivity"),
      objectType_(objectType),
      itemsUrl_(std::move(itemsUrl)),
      data_(std::move(data)),
      itemId_(std::move(itemId)),
      metadata_(std::move(metadata)) {}

std::shared_ptr<ZNHttpRequest> ZSCollectionInsertActivity::craftRequest() {
    try {
        const ZUri address(itemsUrl_);
        // Index and key are both handed over whatever the object type; the choice by type is made
        // only when the reply is read.
        const std::string body = buildInsertItemBody(itemId_.index, itemId_.key, data_, ttlOf(metadata_));
        ZNHttpHeaders headers;
        return createRequest(ZNHttpMethod::POST, address, body, headers);
    } catch (const std::exception& error) {
        return abortCrafting(error, "Failed crafting collection insert request");
    }
}

int ZSCollectionInsertActivity::parseResponse(std::shared_ptr<ZNHttpResponse> response, const std::string& body) {
    const int status = response->statusCode;
    if (isRetryStatus(status)) return kRetry;
    if (status == 201) return parseAdded(*response, body);
    // Only a map's key can be taken; for a list the conflict is no outcome
    // its action could wait for.
    if (status == 409 && objectType_ == kMapType) return parseConflict(body);
    // A list's 409 ends here: with object type 1 the test above is false, while with type 2 the
    // same status goes to parseConflict().
    return kFailure;
}

int ZSCollectionInsertActivity::parseAdded(const ZNHttpResponse& response, const std::string& body) {
    // The item exists once the service accepted it: whatever goes wrong
    // reading the reply, sending the request again would add another. So
    // every failure is reported and the activity ends as done.
    try {
        const std::string url = getHeaderValue(response.headers, "Location");
        const nlohmann::json reply = parseJsonInput(body);
        const DocumentRevision state = DocumentRevision::read(reply);
        // The id starts out default and gets just the field that identifies an item of this type,
        // taken from the reply and not from itemId_. For a list that is the only source, as the
        // reply gives the index.
        ZSItemId added;
        if (objectType_ == kListType) {
            added.index = jsonInteger<int64_t>(requiredValue(reply, "index"));
        } else if (objectType_ == kMapType) {
            added.key = requiredString(reply, "key");
        } else {
            // With another object type no id can be built, yet the 201 means the item was added,
            // so this too ends as done and not as kFailure.
            return finishUnreadable(kUnreadable);
        }
        // The observer gets the data that was sent, together with the revision, event id and dates
        // of the reply.
        notifyResult([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionItemAdded(getId(), added, url, data_, state.revision, state.lastEventId,
                                           state.dateExpires, state.dateUpdated);
        });
        return kSuccess;
    } catch (const nlohmann::json::exception& error) {
        // Has to stand before the std::exception handler, which would otherwise take JSON errors
        // too and log them as warnings.
        log(LogLevel::Error) << "failed parsing response json: " << error.what();
        return finishUnreadable(kUnreadable);
    } catch (const std::exception& error) {
        log(LogLevel::Warning) << "Exception: " << error.what();
        return finishUnreadable(kUnreadable);
    }
}

int ZSCollectionInsertActivity::parseConflict(const std::string& body) {
    // Anything short of a conflict report fails the activity with the
    // service's own error.
    try {
        // The parsed reply is a temporary that is gone after this statement, so the URL is kept as
        // a string of its own and not as a reference.
        const std::string existing = requiredString(requiredValue(parseJsonInput(body), "links"), "item");
        notifyUnguarded([&](IZSCollectionActivityObserver& observer) {
            observer.onCollectionItemAddConflictOccurred(getId(), existing);
        });
        // For a map the conflict is a result in itself, so the activity succeeds although its item
        // was not added.
        return kSuccess;
    } catch (...) {
        // Covers a body that is no JSON, a missing "links" or "item", and an exception that leaves
        // the observer call above.
        return kFailure;
    }
}

}  // namespace qrx
