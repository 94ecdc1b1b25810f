/*
 * Holds the data of a single conversation participant and offers it through two sets of methods:
 * getters and requests for API callers, and store methods for the collection that feeds it. A
 * participant starts with a fixed identity; ZMMembers then stores its sid, channel and users
 * before putting it in the index. Later map items and key changes arrive as store calls on the
 * same object, so a pointer handed out earlier sees the new values.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/ZUri.h"
#include "foundation/optional.h"
#include "messaging/data/ZMMemberInternal.h"
#include "messaging/data/updateKinds.h"

namespace qrx {

class ZMClientInternal;
class ZMResultsExecutor;

// What changed in a participant, as onMemberUpdated tells it.
namespace member_updates {
// ZMMembers passes one of these after the new value is stored. The two dates have no kind here, so
// a change to them is stored without a notification.
constexpr ZMMemberUpdate LastConsumedMessageIndex = 0;
constexpr ZMMemberUpdate LastConsumptionTimestamp = 1;
constexpr ZMMemberUpdate Attributes = 2;
}  // namespace member_updates

// One participant of one conversation. Its collection writes its fields from
// the participants' map while Java threads read them, so every field is read
// and written under the participant's own lock and getters hand out copies.
// Always held in a shared pointer.
class ZMMember : public ZMMemberInternal, public std::enable_shared_from_this<ZMMember> {
public:
    static constexpr int32_t kMissingCode = 102;
    static constexpr int32_t kNoUsersCode = 20500;
    static constexpr char kNoChannelMessage[] = "Channel object is null";
    static constexpr char kNoMembersMessage[] = "Members object is null";
    static constexpr char kDescriptorChatOnlyMessage[] =
        "Getting user descriptor is only supported for members with type == \"chat\"";
    static constexpr char kUserChatOnlyMessage[] = "Getting user is only supported for members with type == \"chat\"";
    static constexpr char kNoUsersDescriptorMessage[] = "Cannot get user descriptor in current state";
    static constexpr char kNoUsersUserMessage[] = "Cannot get user in current state";

    ZMMember(std::weak_ptr<ZMClientInternal> client, std::shared_ptr<ZMResultsExecutor> results,
             ZUri participantsUrl, std::string identity);
    ~ZMMember() override;

    ZMMember(const ZMMember&) = delete;
    ZMMember& operator=(const ZMMember&) = delete;

    std::string getAttributes() const override;
    // Needs no lock: identity_ is const and set by the constructor, so no thread can change it
    // during the copy.
    std::string getIdentity() const override { return identity_; }
    std::shared_ptr<IZMChannel> getChannel() const override;
    std::shared_ptr<IZMMembers> getMembers() const override;
    std::string getSid() const override;
    bool getLastConsumedMessageIndex(int64_t& index) const override;
    std::string getLastConsumptionTimestamp() const override;
    std::string getDateCreated() const override;
    std::string getDateUpdated() const override;
    optional<std::string> getType() const override;
    void remove(ZMResultCallback callback) override;
    void setAttributes(const std::string& attributes, ZMResultCallback callback) override;
    void getUserDescriptor(DescriptorCallback callback) override;
    void getAndSubscribeUser(UserCallback callback) override;

    void storeChannel(std::weak_ptr<ZMChannelInternal> channel) override;
    void storeUsers(std::weak_ptr<ZMUsersInternal> users) override;
    void storeSid(const std::string& sid) override;
    void storeLastConsumedMessageIndex(int64_t index) override;
    void storeLastConsumptionTimestamp(const std::string& timestamp) override;
    void storeDateUpdated(const std::string& date) override;
    void storeDateCreated(const std::string& date) override;
    void storeType(const std::string& type) override;
    void storeAttributes(const std::string& attributes) override;

private:
    template <typename T>
    T copyOf(const T& field) const {
        // The returned copy is made before the guard is destroyed, so a concurrent replace cannot
        // change a string halfway through.
        std::lock_guard<std::mutex> lock(mutex_);
        return field;
    }
    // Takes the new value as its own copy, made before the lock is held and then moved in, which
    // keeps the locked part short.
    template <typename T>
    void replace(T& field, T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        field = std::move(value);
    }

    const std::weak_ptr<ZMClientInternal> client_;
    const std::shared_ptr<ZMResultsExecutor> results_;
    const ZUri participantsUrl_;
    const std::string identity_;
    mutable std::mutex mutex_;
    std::string attributes_;
    std::string sid_;
    // Weak, as this and users_ below must not be kept alive by a participant that an API caller
    // still holds; lock() yields null once the object is gone.
    std::weak_ptr<ZMChannelInternal> channel_;
    std::weak_ptr<ZMUsersInternal> users_;
    std::string lastConsumptionTimestamp_;
    // -1 stands for no index. ZMMembers passes the same value as the fallback when it reads an
    // item, so 0 remains a real index.
    int64_t lastConsumedMessageIndex_ = -1;
    std::string dateCreated_;
    std::string dateUpdated_;
    // Starts without a value: an add reply can create a participant before its item, and with it
    // the type, has been read.
    optional<std::string> type_;
};

}  // namespace qrx
