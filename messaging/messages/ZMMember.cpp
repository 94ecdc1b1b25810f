/*
 * Holds one participant's data and carries out requests made on that participant. The store
 * methods fill the fields and the getters return copies, so callers hold no reference into the
 * object. Conversation, users and client are held weakly and locked at each use, so any of them
 * may be gone by then. Removal is passed to the conversation's members and lookups to the users,
 * while an attribute edit is sent from here.
 */
#include "messaging/messages/ZMMember.h"

#include <utility>

#include "commands/EditParticipantCommand.h"
#include "commands/commandReplies.h"
#include "foundation/constants.h"
#include "messaging/data/IZMMembers.h"
#include "messaging/data/ZMChannelInternal.h"
#include "messaging/data/ZMClientInternal.h"
#include "messaging/data/ZMResult.h"
#include "messaging/data/ZMResultsExecutor.h"
#include "messaging/data/ZMUsersInternal.h"
#include "messaging/messages/ZMUser.h"
#include "transport/plexwire/IClient.h"

namespace qrx {

// Attributes start as an empty JSON object, so getAttributes returns JSON text even before
// storeAttributes is called.
ZMMember::ZMMember(std::weak_ptr<ZMClientInternal> client, std::shared_ptr<ZMResultsExecutor> results,
                   ZUri participantsUrl, std::string identity)
    : client_(std::move(client)),
      results_(std::move(results)),
      participantsUrl_(std::move(participantsUrl)),
      identity_(std::move(identity)),
      attributes_(messaging::kEmptyJsonObject) {}

ZMMember::~ZMMember() = default;

std::string ZMMember::getAttributes() const { return copyOf(attributes_); }

std::shared_ptr<IZMChannel> ZMMember::getChannel() const { return copyOf(channel_).lock(); }

// The locked pointer keeps the conversation alive during the call; once the conversation is gone
// the answer is null.
std::shared_ptr<IZMMembers> ZMMember::getMembers() const {
    const std::shared_ptr<ZMChannelInternal> channel = copyOf(channel_).lock();
    return channel ? channel->getMembers() : nullptr;
}

std::string ZMMember::getSid() const { return copyOf(sid_); }

// A stored -1 means no index, because 0 is a real one: with 0 stored the method sets index to 0
// and returns true, with -1 it returns false and leaves the caller's variable untouched.
bool ZMMember::getLastConsumedMessageIndex(int64_t& index) const {
    const int64_t stored = copyOf(lastConsumedMessageIndex_);
    if (stored == -1) return false;
    index = stored;
    return true;
}

std::string ZMMember::getLastConsumptionTimestamp() const { return copyOf(lastConsumptionTimestamp_); }

std::string ZMMember::getDateCreated() const { return copyOf(dateCreated_); }

std::string ZMMember::getDateUpdated() const { return copyOf(dateUpdated_); }

optional<std::string> ZMMember::getType() const { return copyOf(type_); }

void ZMMember::storeChannel(std::weak_ptr<ZMChannelInternal> channel) { replace(channel_, std::move(channel)); }

void ZMMember::storeUsers(std::weak_ptr<ZMUsersInternal> users) { replace(users_, std::move(users)); }

void ZMMember::storeSid(const std::string& sid) { replace(sid_, sid); }

void ZMMember::storeLastConsumedMessageIndex(int64_t index) { replace(lastConsumedMessageIndex_, index); }

void ZMMember::storeLastConsumptionTimestamp(const std::string& timestamp) {
    replace(lastConsumptionTimestamp_, timestamp);
}

void ZMMember::storeDateUpdated(const std::string& date) { replace(dateUpdated_, date); }

void ZMMember::storeDateCreated(const std::string& date) { replace(dateCreated_, date); }

// An empty text is stored as no type at all, so getType never returns an optional holding an empty
// string from here.
void ZMMember::storeType(const std::string& type) {
    replace(type_, type.empty() ? optional<std::string>() : optional<std::string>(type));
}

// The text replaces the old one whole, without being parsed or merged.
void ZMMember::storeAttributes(const std::string& attributes) { replace(attributes_, attributes); }

void ZMMember::remove(ZMResultCallback callback) {
    vrtLog(LogLevel::Info) << CommandTag{identity_} << "member: [api] remove: " << getSid();
    // The conversation is needed only to reach the members; each missing link gets its own message
    // under the same code, so the caller can tell which one was absent.
    const std::shared_ptr<ZMChannelInternal> channel = copyOf(channel_).lock();
    if (!channel) {
        results_->postResult(callback, std::make_shared<ZMResult>(kMissingCode, kMissingCode, kNoChannelMessage));
        return;
    }
    const std::shared_ptr<IZMMembers> members = channel->getMembers();
    if (!members) {
        results_->postResult(callback, std::make_shared<ZMResult>(kMissingCode, kMissingCode, kNoMembersMessage));
        return;
    }
    // This needs the participant to be owned by a shared pointer. The callback is moved only here,
    // on the last path, since the earlier exits still post it.
    members->remove(shared_from_this(), std::move(callback));
}

// Only the request is sent: getAttributes keeps returning the old text until storeAttributes is
// called with the new one.
void ZMMember::setAttributes(const std::string& attributes, ZMResultCallback callback) {
    // Attributes are the participant's own data: their size only.
    vrtLog(LogLevel::Info) << CommandTag{identity_} << "member: [api] set attributes " << attributes.size()
                           << " bytes";
    const std::shared_ptr<ZMClientInternal> client = client_.lock();
    if (!client) return;
    // The sid is read once, so the check and the address use the same value even if storeSid is
    // called in between.
    const std::string sid = getSid();
    // Without a sid the address would be the participants' own, where a POST adds.
    if (sid.empty()) {
        results_->postResultCode(callback, kMissingCode);
        return;
    }
    const EditParticipantCommand<ParticipantInfo> command(client->getExecutor(), participantsUrl_.withPathSegment(sid),
                                                          client->getCommandTimeout(), attributes);
    (void)command.execute(client->getTransport())
        .then([weakSelf = weak_from_this(), callback = std::move(callback)](
                  const EditParticipantCommand<ParticipantInfo>::Result& record) {
            // The request holds the participant weakly and so doesn't prolong its life; the lock
            // keeps it alive while the result is posted.
            if (const std::shared_ptr<ZMMember> self = weakSelf.lock()) {
                self->results_->postResult(callback, editResult(record));
            }
        });
}

// The empty identity is checked first, so such a participant gets kMissingCode even when the users
// are gone too; kNoUsersCode means there was an identity but nobody to ask.
void ZMMember::getUserDescriptor(DescriptorCallback callback) {
    if (identity_.empty()) {
        results_->postResult(callback, std::make_shared<ZMResult>(kMissingCode, kMissingCode,
                                                                  kDescriptorChatOnlyMessage),
                             nullptr);
        return;
    }
    if (const std::shared_ptr<ZMUsersInternal> users = copyOf(users_).lock()) {
        // From here the users answer the callback, so returning at once keeps it from being posted
        // a second time below.
        users->getUserDescriptor(identity_, std::move(callback));
        return;
    }
    results_->postResult(callback,
                         std::make_shared<ZMResult>(kNoUsersCode, kNoUsersCode, kNoUsersDescriptorMessage), nullptr);
}

// Checks run in the same order as in getUserDescriptor, with messages of their own, and both
// failures pass null in place of the user.
void ZMMember::getAndSubscribeUser(UserCallback callback) {
    if (identity_.empty()) {
        results_->postResult(callback, std::make_shared<ZMResult>(kMissingCode, kMissingCode, kUserChatOnlyMessage),
                             nullptr);
        return;
    }
    if (const std::shared_ptr<ZMUsersInternal> users = copyOf(users_).lock()) {
        users->getAndSubscribeUser(identity_, std::move(callback));
        return;
    }
    results_->postResult(callback, std::make_shared<ZMResult>(kNoUsersCode, kNoUsersCode, kNoUsersUserMessage),
                         nullptr);
}

}  // namespace qrx
