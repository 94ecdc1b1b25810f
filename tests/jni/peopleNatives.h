/*
 * Lets tests drive the participant, user and paginator natives without a real core. The fakes
 * answer getters from fields the test fills in, and store each requested operation with its
 * callback instead of completing it; the test later calls that callback, on a worker thread if it
 * likes, and reads the outcome from a Recorded listener. The fixture binds the natives and takes
 * wrappers from the caches of a real client context, which it shuts down at the end.
 */
#pragma once

#include <jni.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jni/ClientContext.h"
#include "jni/ParticipantExports.h"
#include "jni/ParticipantListExports.h"
#include "jni/PaginatorExports.h"
#include "jni/UserExports.h"
#include "jni/UserListExports.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/lookups.h"
#include "jni_loom/strings.h"
#include "messaging/data/IZMUsers.h"
#include "messaging/data/IZMemberOptions.h"
#include "messaging/data/ZMResult.h"
#include "tests/jni/coreStandIns.h"
#include "tests/jni/javaObjects.h"
#include "tests/support/LogCapture.h"
#include "tests/support/jvm/JvmEnvironment.h"

// The participant, user and paginator natives bound to the stand-ins, fakes of the
// core objects behind them, and a fixture with a real client context.
namespace chat::testing {

// Registers one table per Java class. Method names repeat between classes, nativeDispose for one,
// so each table has its own macro with the class prefix, undefined again before the next.
inline void bindPeopleNatives(JNIEnv* env) {
    // Descriptors used by several rows. The tables keep pointers to these arrays, which is sound
    // because registration happens before the function returns.
    constexpr char kString[] = "()Ljava/lang/String;";
    constexpr char kStatus[] = "(Lcom/zelkor/conversations/StatusListener;)V";
    constexpr char kTextStatus[] = "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V";
    constexpr char kConversation[] = "()Lcom/zelkor/conversations/Conversation;";
#define QRX_PARTICIPANT(name, signature) \
    QRX_TEST_NATIVE(Java_com_zelkor_conversations_ParticipantImpl_, name, signature)
    const JNINativeMethod participant[] = {
        QRX_PARTICIPANT(getSid, kString),
        QRX_PARTICIPANT(getIdentity, kString),
        QRX_PARTICIPANT(getDateCreated, kString),
        QRX_PARTICIPANT(getDateUpdated, kString),
        QRX_PARTICIPANT(getChannel, kString),
        QRX_PARTICIPANT(nativeGetLastConsumedMessageIndex, "()Ljava/lang/Long;"),
        QRX_PARTICIPANT(nativeGetLastConsumptionTimestamp, kString),
        QRX_PARTICIPANT(nativeGetAttributes, kString),
        QRX_PARTICIPANT(nativeGetChannel, kConversation),
        QRX_PARTICIPANT(nativeUpdateAttributes, kTextStatus),
        QRX_PARTICIPANT(nativeGetAndSubscribeUser, "(Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_PARTICIPANT(nativeRemove, kStatus),
        QRX_PARTICIPANT(nativeDispose, "()V"),
    };
#undef QRX_PARTICIPANT
    registerAll(env, javaClass::kParticipantImpl, participant);
#define QRX_PARTICIPANTS(name, signature) QRX_TEST_NATIVE(Java_com_zelkor_conversations_Participants_, name, signature)
    // Removal takes different arguments here than on a single participant: the list needs to be
    // told whom to remove, by wrapper or by identity, while ParticipantImpl removes itself and
    // takes just the listener.
    const JNINativeMethod participants[] = {
        QRX_PARTICIPANTS(nativeGetMember, "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;"),
        QRX_PARTICIPANTS(nativeGetMemberBySid, "(Ljava/lang/String;)Lcom/zelkor/conversations/Participant;"),
        QRX_PARTICIPANTS(nativeGetChannel, kConversation),
        QRX_PARTICIPANTS(nativeGetMembersList, "()Ljava/util/List;"),
        QRX_PARTICIPANTS(nativeAdd,
                         "(Lcom/zelkor/conversations/ParticipantImpl;Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_PARTICIPANTS(nativeAddByIdentity,
                         "(Ljava/lang/String;Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_PARTICIPANTS(nativeAddByAddress, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                                             "Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_PARTICIPANTS(nativeRemove,
                         "(Lcom/zelkor/conversations/ParticipantImpl;Lcom/zelkor/conversations/StatusListener;)V"),
        QRX_PARTICIPANTS(nativeRemoveByIdentity, kTextStatus),
        QRX_PARTICIPANTS(nativeDispose, "()V"),
    };
#undef QRX_PARTICIPANTS
    registerAll(env, javaClass::kParticipants, participants);
#define QRX_USER(name, signature) QRX_TEST_NATIVE(Java_com_zelkor_conversations_UserImpl_, name, signature)
    // The Z results are Java booleans. The two setters share the text-and-listener descriptor,
    // whereas unsubscribe takes no listener and so reports no outcome to Java.
    const JNINativeMethod user[] = {
        QRX_USER(getFriendlyName, kString),
        QRX_USER(getIdentity, kString),
        QRX_USER(isOnline, "()Z"),
        QRX_USER(isNotifiable, "()Z"),
        QRX_USER(isSubscribed, "()Z"),
        QRX_USER(nativeGetAttributes, kString),
        QRX_USER(nativeSetFriendlyName, kTextStatus),
        QRX_USER(nativeUpdateAttributes, kTextStatus),
        QRX_USER(unsubscribe, "()V"),
        QRX_USER(nativeDispose, "()V"),
    };
#undef QRX_USER
    registerAll(env, javaClass::kUserImpl, user);
#define QRX_USERS(name, signature) QRX_TEST_NATIVE(Java_com_zelkor_conversations_Users_, name, signature)
    const JNINativeMethod users[] = {
        QRX_USERS(nativeGetAndSubscribeUser,
                  "(Ljava/lang/String;Lcom/zelkor/conversations/CallbackListener;)V"),
        QRX_USERS(getSubscribedUsers, "()Ljava/util/List;"),
        QRX_USERS(getMyUser, "()Lcom/zelkor/conversations/User;"),
        QRX_USERS(nativeDispose, "()V"),
    };
#undef QRX_USERS
    registerAll(env, javaClass::kUsers, users);
#define QRX_PAGINATOR(name, signature) QRX_TEST_NATIVE(Java_com_zelkor_conversations_Paginator_, name, signature)
    // The arguments are a string, an int and a plain Object; the listener type is not spelled out
    // in the descriptor, so the row must say Object as well.
    const JNINativeMethod paginator[] = {
        QRX_PAGINATOR(nativeRequestNextPage, "(Ljava/lang/String;ILjava/lang/Object;)V"),
        QRX_PAGINATOR(nativeDispose, "()V"),
    };
#undef QRX_PAGINATOR
    registerAll(env, "com/zelkor/conversations/Paginator", paginator);
}

// A listener of qrx/testing/Listeners that records its calls.
class Recorded {
public:
    // The dollar sign is how JNI names a nested class, so kind is the simple name of a class
    // inside Listeners. The global reference keeps the listener usable from other threads and
    // beyond the local frame it was created in.
    Recorded(JNIEnv* env, const char* kind)
        : env_(env), listener_(newJavaObject(env, (std::string("qrx/testing/Listeners$") + kind).c_str())) {}
    jobject get() const { return listener_.get(); }
    std::string calls() const {
        return jni_loom::JavaToStdString(env_, static_cast<jstring>(field("calls", "Ljava/lang/String;")));
    }
    jobject lastValue() const { return field("lastValue", "Ljava/lang/Object;"); }
    // "code message" of the ErrorInfo received last.
    std::string lastError() const {
        // A null value is answered with the text "null" before any method is called on it.
        // Otherwise code 7 with message "gone" reads as "7 gone", so one comparison checks both.
        jni_loom::GlobalRef error(lastValue());
        if (!error) return "null";
        return std::to_string(error.call<int>("getCode", "()I")) + " " +
               error.call<std::string>("getMessage", "()Ljava/lang/String;");
    }

private:
    // Returns a new local reference on each call, which stays until the surrounding frame ends or
    // it is deleted. The class reference is dropped at once so that repeated reads don't pile up.
    jobject field(const char* name, const char* signature) const {
        jclass objectClass = env_->GetObjectClass(listener_.get());
        jobject value = env_->GetObjectField(listener_.get(), jni_loom::GetFieldID(env_, objectClass, name, signature));
        env_->DeleteLocalRef(objectClass);
        return value;
    }
    // A JNIEnv belongs to one thread, so the listener may be called from a worker but has to be
    // read on the thread this was created for.
    JNIEnv* env_;
    jni_loom::GlobalRef listener_;
};

inline std::shared_ptr<qrx::IZMResult> result(int32_t status, int32_t code = 0, std::string message = "") {
    return std::make_shared<qrx::ZMResult>(status, code, std::move(message));
}

// Runs a completion on a thread of its own, as the core's worker would, and waits for it.
template <typename Callback, typename... Args>
void runOnWorker(const Callback& callback, Args... args) {
    // Capturing by reference is sound because join() ends the thread before the parameters go
    // away, and it also makes what the callback wrote visible to the caller. An exception escaping
    // the callback would end the process.
    std::thread([&] { callback(args...); }).join();
}

// A participant whose fields the test sets; it records the edits asked of it.
class FakeMember : public ConversationMember {
public:
    explicit FakeMember(std::string identity, std::string sid = {}, std::shared_ptr<qrx::IZMChannel> channel = nullptr)
        : ConversationMember(std::move(channel)), identity_(std::move(identity)), sid_(std::move(sid)) {}
    std::string getIdentity() const override { return identity_; }
    std::string getSid() const override { return sid_; }
    std::string getAttributes() const override { return attributes; }
    std::string getDateCreated() const override { return dateCreated; }
    std::string getDateUpdated() const override { return dateUpdated; }
    std::string getLastConsumptionTimestamp() const override { return consumptionTimestamp; }
    qrx::optional<std::string> getType() const override { return type; }
    // Tests for presence, not value, so an index of 0 counts as set. When unset, it returns false
    // and leaves the caller's variable as it was.
    bool getLastConsumedMessageIndex(int64_t& index) const override {
        if (consumedIndex) index = *consumedIndex;
        return consumedIndex.has_value();
    }
    // Nothing is applied: attributes keeps its value and the callback waits in results. Each edit
    // adds one entry to asked and one to results, so results[i] completes asked[i].
    void setAttributes(const std::string& text, qrx::ZMResultCallback callback) override {
        asked.push_back("setAttributes " + text);
        results.push_back(std::move(callback));
    }
    void remove(qrx::ZMResultCallback callback) override {
        asked.push_back("remove");
        results.push_back(std::move(callback));
    }
    // Kept in a list of its own and not noted in asked, which leaves the pairing of asked and
    // results intact.
    void getAndSubscribeUser(UserCallback callback) override { users.push_back(std::move(callback)); }

    std::string attributes = "{}";
    std::string dateCreated;
    std::string dateUpdated;
    std::string consumptionTimestamp;
    qrx::optional<std::string> type;
    qrx::optional<int64_t> consumedIndex;
    std::vector<std::string> asked;
    std::vector<qrx::ZMResultCallback> results;
    std::vector<UserCallback> users;

private:
    const std::string identity_;
    const std::string sid_;
};

// Participants that hold the test's list and record what is added and removed.
class FakeMembers : public InertMembers {
public:
    // Holds copies of the option values, since the options arrive by reference and need not
    // outlive the call.
    struct Added {
        int32_t type;
        std::string identity, address, proxyAddress, attributes;
    };

    // Builds a new list on each call; the participants themselves are shared with members.
    std::list<std::shared_ptr<qrx::IZMember>> getMembersList() const override {
        return {members.begin(), members.end()};
    }
    // Gives the first match in the order of members, so a second participant of the same identity
    // is not reached; without a match the result is null.
    std::shared_ptr<qrx::IZMember> getMember(const std::string& identity) const override {
        for (const auto& member : members) {
            if (member->getIdentity() == identity) return member;
        }
        return nullptr;
    }
    std::shared_ptr<qrx::IZMember> getMemberBySid(const std::string& sid) const override {
        for (const auto& member : members) {
            if (member->getSid() == sid) return member;
        }
        return nullptr;
    }
    std::shared_ptr<qrx::IZMChannel> getChannel() const override { return channel; }
    void add(const qrx::IZMemberOptions& options, MemberCallback callback) override {
        // Filled by position in the order of Added's fields. Four of them are strings, so a
        // swapped pair would still compile.
        added.push_back({options.getType(), options.getIdentity(), options.getAddress(), options.getProxyAddress(),
                         options.getAttributes()});
        addCallbacks.push_back(std::move(callback));
    }
    // Leaves members untouched, so a test that wants the participant gone must erase it itself.
    // The stored pointer keeps the participant alive for later checks, and removed[i] pairs with
    // removeCallbacks[i].
    void remove(std::shared_ptr<qrx::IZMember> member, qrx::ZMResultCallback callback) override {
        removed.push_back(std::move(member));
        removeCallbacks.push_back(std::move(callback));
    }

    std::vector<std::shared_ptr<qrx::IZMember>> members;
    std::shared_ptr<qrx::IZMChannel> channel;
    std::vector<Added> added;
    std::vector<MemberCallback> addCallbacks;
    std::vector<std::shared_ptr<qrx::IZMember>> removed;
    std::vector<qrx::ZMResultCallback> removeCallbacks;
};

// A user whose fields the test sets; it records what is asked of it.
class FakeUser : public InertUser {
public:
    using InertUser::InertUser;
    std::string getFriendlyName() const override { return friendlyName; }
    std::string getAttributes() const override { return attributes; }
    bool isOnline() const override { return online; }
    bool isNotifiable() const override { return notifiable; }
    bool isSubscribed() const override { return subscribed; }
    // Adds to asked but has no callback to store, and leaves subscribed as it is. After an
    // unsubscribe followed by a setFriendlyName, the name change is asked[1] but its callback is
    // results[0].
    void unsubscribe() override { asked.push_back("unsubscribe"); }
    // The new name is recorded but not stored in friendlyName, so the getter still gives the old
    // one until the test changes it.
    void setFriendlyName(const std::string& name, qrx::ZMResultCallback callback) override {
        asked.push_back("setFriendlyName " + name);
        results.push_back(std::move(callback));
    }
    void setAttributes(const std::string& text, qrx::ZMResultCallback callback) override {
        asked.push_back("setAttributes " + text);
        results.push_back(std::move(callback));
    }

    std::string friendlyName;
    std::string attributes = "{}";
    bool online = false;
    bool notifiable = false;
    bool subscribed = false;
    std::vector<std::string> asked;
    std::vector<qrx::ZMResultCallback> results;
};

// The user registry as the test sets it; it records the users asked for.
class FakeUsers : public qrx::IZMUsers {
public:
    // The two descriptor requests drop their callbacks, so code waiting for an answer from them
    // gets none.
    void getChannelUserDescriptors(const std::string&, const std::string&, DescriptorPageCallback) override {}
    void getUserDescriptor(const std::string&, DescriptorCallback) override {}
    // Does not add to subscribed; the test fills that list separately. callbacks[i] answers the
    // request for asked[i].
    void getAndSubscribeUser(const std::string& identity, UserCallback callback) override {
        asked.push_back(identity);
        callbacks.push_back(std::move(callback));
    }
    std::list<std::shared_ptr<qrx::IZMUser>> getSubscribedUsers() override { return subscribed; }
    std::shared_ptr<qrx::IZMUser> getMyUser() override { return myUser; }

    std::list<std::shared_ptr<qrx::IZMUser>> subscribed;
    std::shared_ptr<qrx::IZMUser> myUser;
    std::vector<std::string> asked;
    std::vector<UserCallback> callbacks;
};

// A real client context whose caches build the wrappers, with the natives bound.
class PeopleTest : public ::testing::Test {
protected:
    PeopleTest() {
        bindPeopleNatives(env_);
        // The conversation wrappers the caches build here are freed as the conversation
        // exports free them: their context deleted.
        bindDispose<ChannelContext>(env_, javaClass::kConversationImpl);
    }
    // Runs in the destructor body, while client_, the local frame and env_ all still exist.
    ~PeopleTest() override { client_->shutdown(); }

    // The bindings' lines (module "SDK") written while the function ran; the
    // executor's own lines are left out.
    std::vector<std::string> linesOf(const std::function<void()>& function) {
        qrx::testing::ScopedLogger logger(0);
        qrx::testing::LogCapture capture;
        function();
        capture.sync();
        std::vector<std::string> lines;
        for (auto& text : capture.texts()) {
            // The bar before and the space after tie the match to the module column, so a line
            // that merely mentions SDK in its text is not picked up by that word alone.
            if (text.find("| SDK ") != std::string::npos) lines.push_back(std::move(text));
        }
        return lines;
    }

    // Goes through the cache as the bindings do, so the wrapper carries a handle to a context tied
    // to client_.
    jobject participant(std::shared_ptr<qrx::IZMember> member) {
        return client_->participantCache.getOrCreate(member, client_.get());
    }
    jobject user(std::shared_ptr<qrx::IZMUser> user) { return client_->userCache.getOrCreate(user, client_.get()); }
    // A wrapper of the class without a context.
    jobject zeroHandle(const char* className) { return newWrapperObject(env_, className, 0); }
    // Makes a second wrapper with the same handle but marked as disposed, so a test can show that
    // a native refuses it because of the mark although the handle is not zero. The original stays
    // unmarked. Both point to one context, so it must not be freed through each of them.
    jobject disposedCopy(const char* className, jobject wrapper) {
        jclass wrapperClass = env_->GetObjectClass(wrapper);
        const jlong handle = env_->GetLongField(wrapper, jni_loom::GetFieldID(env_, wrapperClass, "nativeHandle", "J"));
        env_->DeleteLocalRef(wrapperClass);
        jobject copy = newWrapperObject(env_, className, handle);
        markDisposed(env_, copy);
        return copy;
    }

    JNIEnv* env_ = qrx::testing::JvmEnvironment::env();
    jni_loom::LocalFrame frame_{env_, 64};
    // Declared last and so destroyed first, before the frame that the local references live in.
    std::shared_ptr<ClientContext> client_ = std::make_shared<ClientContext>("", nullptr, nullptr);
};

}  // namespace chat::testing
