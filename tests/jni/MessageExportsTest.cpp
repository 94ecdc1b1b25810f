/*
 * Calls the natives of a Java message wrapper and checks how native values, absent values and
 * asynchronous results arrive in Java. A fake message stands behind the wrapper: tests set its
 * fields, call a native by name and signature, and compare the described result. For asynchronous
 * calls the fake keeps the callback, and the test fires it with a result of its choice before
 * reading what the Java listener recorded. Callbacks therefore run on the test's own thread, at a
 * moment the test picks. The last test uses a wrapper with a zero handle, where there is no
 * message to reach.
 */
#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "messaging/data/IZMAggregatedDelivery.h"
#include "messaging/data/IZMDeliveryReceipt.h"
#include "messaging/data/IZMMedia.h"
#include "tests/jni/messageFixture.h"
#include "tests/support/LogCapture.h"

// The natives of MessageImpl over a fake message behind real contexts.
namespace chat {
namespace {

using qrx::testing::LogCapture;
using qrx::testing::ScopedLogger;
using testing::callObject;
using testing::callVoid;
using ::testing::Contains;
using testing::describe;
using ::testing::HasSubstr;
using testing::resultOf;

auto* const kJvm = qrx::testing::addJvmEnvironment(testing::bindingsVm());

// Begins the exported names of the natives; the tests match it in log lines that name the
// function.
constexpr char kPrefix[] = "Java_com_zelkor_conversations_MessageImpl_";
constexpr char kString[] = "()Ljava/lang/String;";

// Only the file name and the size vary between tests. The size is a signed 32-bit value here,
// while the Java field it ends up in is a long.
class Media : public qrx::IZMMedia {
public:
    Media(qrx::optional<std::string> filename, int32_t size) : filename_(std::move(filename)), size_(size) {}
    std::string getSid() const override { return "ME1"; }
    std::string getContentType() const override { return "image/png"; }
    std::string getCategory() const override { return "media"; }
    qrx::optional<std::string> getFilename() const override { return filename_; }
    int32_t getSize() const override { return size_; }

private:
    qrx::optional<std::string> filename_;
    int32_t size_;
};

// The five amounts use all three values of the enumeration, so the conversion of each value to its
// Java constant is exercised.
class Delivery : public qrx::IZMAggregatedDelivery {
public:
    int32_t getTotal() const override { return 4; }
    qrx::ZMDeliveryAmount getRead() const override { return qrx::ZMDeliveryAmountAll; }
    qrx::ZMDeliveryAmount getUndelivered() const override { return qrx::ZMDeliveryAmountNone; }
    qrx::ZMDeliveryAmount getDelivered() const override { return qrx::ZMDeliveryAmountSome; }
    qrx::ZMDeliveryAmount getFailed() const override { return qrx::ZMDeliveryAmountNone; }
    qrx::ZMDeliveryAmount getSent() const override { return qrx::ZMDeliveryAmountAll; }
};

// The dates are seconds since the epoch and may be absent; the Java side is expected to hold
// milliseconds or null.
class Receipt : public qrx::IZMDeliveryReceipt {
public:
    Receipt(qrx::optional<int64_t> created, qrx::optional<int64_t> updated) : created_(created), updated_(updated) {}
    std::string getSid() const override { return "DY1"; }
    std::string getMessageSid() const override { return "IM1"; }
    std::string getConversationSid() const override { return "CH1"; }
    std::string getChannelMessageSid() const override { return "CM1"; }
    std::string getParticipantSid() const override { return "MB1"; }
    qrx::ZMDeliveryStatus getStatus() const override { return qrx::ZMDeliveryStatusDelivered; }
    uint32_t getErrorCode() const override { return 30003; }
    qrx::optional<int64_t> getDateCreated() const override { return created_; }
    qrx::optional<int64_t> getDateUpdated() const override { return updated_; }

private:
    qrx::optional<int64_t> created_, updated_;
};

// A message with a value in each field; edits and the receipts' callback are kept.
class FakeMessage : public testing::ConversationMessage {
public:
    using ConversationMessage::ConversationMessage;
    std::string getAuthor() const override { return "alice"; }
    qrx::optional<std::string> getSubject() const override { return subject; }
    qrx::optional<std::string> getContentSid() const override { return contentSid; }
    std::string getBody() const override { return "hello"; }
    std::shared_ptr<qrx::IZMessages> getMessages() const override { return messages; }
    std::string getSid() const override { return "IM1"; }
    std::string getDateCreated() const override { return "2023-11-14T22:13:20Z"; }
    std::string getDateUpdated() const override { return "2023-11-14T22:13:21Z"; }
    std::string getLastUpdatedBy() const override { return lastUpdatedBy; }
    // When the index is unknown, the output is left as the caller had it and only the return value
    // says so. A caller that ignores the result would read its own old value.
    bool getMessageIndex(int64_t& value) const override {
        if (index) value = *index;
        return index.has_value();
    }
    std::string getAttributes() const override { return "{\"a\":1}"; }
    // Notes the categories it was asked for and returns the same media whatever they are; the
    // filtering is not imitated here.
    Medias getMediaByCategories(const std::set<std::string>& categories) const override {
        askedCategories = categories;
        return medias;
    }
    std::string getMemberSid() const override { return memberSid; }
    std::shared_ptr<qrx::IZMAggregatedDelivery> getAggregatedDelivery() const override { return delivery; }
    // Keeps the callback without answering. The test must call receipts itself, and until it does
    // the listener hears nothing.
    void getDeliveryReceipts(ReceiptsCallback callback) override { receipts = std::move(callback); }
    // Both setters write to one list of edits, with a prefix that tells them apart, and share one
    // slot for the callback. A second edit replaces the first callback, so a test has to answer
    // one edit before it starts the next.
    void setBody(const std::string& body, qrx::ZMResultCallback callback) override {
        edits.push_back("body " + body);
        edit = std::move(callback);
    }
    void setAttributes(const std::string& attributes, qrx::ZMResultCallback callback) override {
        edits.push_back("attributes " + attributes);
        edit = std::move(callback);
    }

    // An optional here separates an absent value from an empty one, which the getters must pass on
    // as null and "".
    qrx::optional<std::string> subject;
    qrx::optional<std::string> contentSid;
    // A plain string has no absent state, so for this one and memberSid the empty string stands
    // for no value.
    std::string lastUpdatedBy;
    std::string memberSid;
    qrx::optional<int64_t> index;
    std::shared_ptr<qrx::IZMessages> messages;
    Medias medias;
    // Starts with a value no test asks for, so an empty set can only come from a call made with no
    // categories. It is mutable because the getter that records it is const.
    mutable std::set<std::string> askedCategories{"unasked"};
    std::shared_ptr<qrx::IZMAggregatedDelivery> delivery;
    ReceiptsCallback receipts;
    std::vector<std::string> edits;
    qrx::ZMResultCallback edit;
};

// The base classes are built before the members, so channel_ exists when message_ is constructed
// from it.
class MessageExportsTest : public ::testing::Test, protected testing::MessageFixture {
protected:
    // Runs once message_ exists. The wrapper is taken from the channel context's own cache, so a
    // native that looks up the wrapper of this message finds the same Java object.
    MessageExportsTest() {
        testing::bindDispose<MessagesContext>(env_, javaClass::kMessages);
        message_->messages = std::make_shared<testing::InertMessages>();
        messageObject_ = channelContext_->messageCache.getOrCreate(message_, client_.get());
    }
    // Turns the result into text: a null reference reads as "null" and an empty string as "",
    // which lets one comparison tell the two apart.
    std::string get(const char* method, const char* signature = kString) {
        return describe(env_, callObject(env_, messageObject_, method, signature));
    }
    // Calls the method directly because the result is a primitive. A pending exception would leave
    // the number meaningless, so it is checked before the number is returned.
    jlong indexOf(jobject message) {
        const jlong index = env_->CallLongMethod(message, testing::methodOf(env_, message, "getMessageIndex", "()J"));
        qrx::testing::expectNoException(env_);
        return index;
    }
    jlong index() { return indexOf(messageObject_); }
    // The type must be the descriptor of the field as declared in the Java class, or the lookup
    // fails. Declaring this overload hides the one in MessageFixture, which the using declaration
    // below brings back.
    jobject field(jobject object, const char* name, const char* type) {
        jclass objectClass = env_->GetObjectClass(object);
        jobject value = env_->GetObjectField(object, jni_loom::GetFieldID(env_, objectClass, name, type));
        // Releases the class reference at once, since some tests read many fields within one local
        // frame.
        env_->DeleteLocalRef(objectClass);
        return value;
    }
    using MessageFixture::field;

    std::shared_ptr<FakeMessage> message_ = std::make_shared<FakeMessage>(channel_);
    jobject messageObject_ = nullptr;
};

// The rule differs by the kind of native value. An empty author of the last update or an empty
// member sid becomes null, while an optional subject or content sid becomes null only when absent
// and stays "" when empty.
TEST_F(MessageExportsTest, GettersGiveNullForEmptyOrAbsentValuesWhereJavaExpectsNoValue) {
    EXPECT_EQ(get("getSid"), "IM1");
    EXPECT_EQ(get("getAuthor"), "alice");
    EXPECT_EQ(get("getDateCreated"), "2023-11-14T22:13:20Z");
    EXPECT_EQ(get("getDateUpdated"), "2023-11-14T22:13:21Z");
    EXPECT_EQ(get("nativeGetMessageBody"), "hello");
    EXPECT_EQ(get("nativeGetAttributes"), "{\"a\":1}");
    EXPECT_EQ(get("nativeGetChannelSid"), "CH1");
    // Each row changes the fake and then reads through the same wrapper, so the pairs also show
    // that the value is fetched anew at each call: the last updater goes from null to "bob".
    const struct {
        const char* method;
        std::function<void(FakeMessage&)> set;
        const char* answer;
    } cases[] = {
        {"getLastUpdatedBy", [](FakeMessage& m) { m.lastUpdatedBy = ""; }, "null"},
        {"getLastUpdatedBy", [](FakeMessage& m) { m.lastUpdatedBy = "bob"; }, "bob"},
        {"nativeGetMemberSid", [](FakeMessage& m) { m.memberSid = ""; }, "null"},
        {"nativeGetMemberSid", [](FakeMessage& m) { m.memberSid = "MB1"; }, "MB1"},
        {"nativeGetSubject", [](FakeMessage& m) { m.subject = std::nullopt; }, "null"},
        {"nativeGetSubject", [](FakeMessage& m) { m.subject = std::string(); }, ""},
        {"nativeGetContentSid", [](FakeMessage& m) { m.contentSid = std::nullopt; }, "null"},
        {"nativeGetContentSid", [](FakeMessage& m) { m.contentSid = std::string(); }, ""},
    };
    for (const auto& getter : cases) {
        SCOPED_TRACE(std::string(getter.method) + " " + getter.answer);
        getter.set(*message_);
        EXPECT_EQ(get(getter.method), getter.answer);
    }
}

// Covers the three ways to ask for an index: unknown, known and disposed.
TEST_F(MessageExportsTest, TheIndexIsMinusOneWhenUnknownOrDisposedAndTheDisposedHandleIsNotRead) {
    EXPECT_EQ(index(), -1);
    // 1 << 33 is 8589934592, which does not fit in 32 bits. Cut down to an int on its way to Java,
    // it would arrive as 0.
    message_->index = int64_t{1} << 33;
    EXPECT_EQ(index(), int64_t{1} << 33);
    // A disposed wrapper with a handle no context lives at: read, it would crash.
    jobject disposed = testing::newWrapperObject(env_, javaClass::kMessageImpl, 8);
    // Must come before the getters are called, because the disposed mark is what keeps them from
    // following the handle.
    testing::markDisposed(env_, disposed);
    EXPECT_EQ(indexOf(disposed), -1);
    // A getter that returns an object answers null on a disposed wrapper, where the index answers
    // -1.
    EXPECT_EQ(describe(env_, callObject(env_, disposed, "getSid", kString)), "null");
}

TEST_F(MessageExportsTest, MediaKeepAnAbsentFileNameNullAndTheirSizeUnsigned) {
    // The size -1 has all 32 bits set. Read as unsigned and widened to a Java long it is
    // 4294967295; widened as a signed value it would stay -1.
    message_->medias = {std::make_shared<Media>(std::nullopt, -1), std::make_shared<Media>(std::string("a.png"), 12)};
    jclass stringClass = env_->FindClass("java/lang/String");
    jobjectArray categories = env_->NewObjectArray(3, stringClass, nullptr);
    // The repeated "media" shows that the array becomes a set: three elements go in and two
    // categories reach the message.
    const char* names[] = {"media", "body", "media"};
    for (jsize i = 0; i < 3; ++i) env_->SetObjectArrayElement(categories, i, env_->NewStringUTF(names[i]));
    jni_loom::GlobalRef list(callObject(env_, messageObject_, "nativeGetMediaByCategories",
                                        "([Ljava/lang/String;)Ljava/util/List;", categories));
    EXPECT_EQ(message_->askedCategories, (std::set<std::string>{"body", "media"}));
    ASSERT_EQ(list.call<int>("size", "()I"), 2);
    jobject first = callObject(env_, list.get(), "get", "(I)Ljava/lang/Object;", 0);
    jclass mediaClass = env_->GetObjectClass(first);
    EXPECT_EQ(env_->GetLongField(first, jni_loom::GetFieldID(env_, mediaClass, "size", "J")), 4294967295LL);
    EXPECT_EQ(describe(env_, field(first, "filename", "Ljava/lang/String;")), "null");
    EXPECT_EQ(describe(env_, field(first, "sid", "Ljava/lang/String;")), "ME1");
    // The media point back to the very wrapper the native was called on, not to a second wrapper
    // of the same message.
    EXPECT_TRUE(env_->IsSameObject(field(first, "message", "Lcom/zelkor/conversations/MessageImpl;"), messageObject_));
    jobject second = callObject(env_, list.get(), "get", "(I)Ljava/lang/Object;", 1);
    EXPECT_EQ(describe(env_, field(second, "filename", "Ljava/lang/String;")), "a.png");

    // A null array is passed on as an empty set of categories, and the caller still gets a list.
    jobject none = callObject(env_, messageObject_, "nativeGetMediaByCategories",
                              "([Ljava/lang/String;)Ljava/util/List;", nullptr);
    EXPECT_TRUE(message_->askedCategories.empty());
    EXPECT_TRUE(testing::isInstanceOf(env_, none, "java/util/ArrayList"));
}

// The first half runs without a delivery and expects null with a log line; the second sets one on
// the same message.
TEST_F(MessageExportsTest, TheDeliverySummaryIsMadeThroughTheEnumerationOrNullWithAWarning) {
    ScopedLogger logger(1);
    LogCapture capture;
    constexpr char kSignature[] = "()Lcom/zelkor/conversations/AggregatedDeliveryReceipt;";
    EXPECT_EQ(get("nativeGetAggregatedDelivery", kSignature), "null");
    // Waits for the log to catch up before the captured lines are read.
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(kPrefix) +
                                                    "nativeGetAggregatedDelivery detected null aggregatedDelivery")));

    message_->delivery = std::make_shared<Delivery>();
    jobject summary = callObject(env_, messageObject_, "nativeGetAggregatedDelivery", kSignature);
    constexpr char kAmount[] = "Lcom/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount;";
    std::string amounts;
    // The order of the names fixes the order of the expected text, and each amount is followed by
    // a space, hence the one at the end.
    for (const char* name : {"read", "undelivered", "delivered", "failed", "sent"}) {
        amounts += describe(env_, field(summary, name, kAmount)) + " ";
    }
    EXPECT_EQ(amounts, "ALL NONE SOME NONE ALL ");
}

// The same receipts go to two listeners whose onSuccess takes a different parameter type. Both
// must be called, and both must get an ArrayList as the value.
TEST_F(MessageExportsTest, ReceiptsReachAListListenerWithTheirDatesInMilliseconds) {
    const char* listeners[] = {"qrx/testing/MessageListeners$OfList", "qrx/testing/MessageListeners$OfReceiptArray"};
    const char* answers[] = {"onSuccess(List);", "onSuccess(Object);"};
    for (size_t which = 0; which < 2; ++which) {
        SCOPED_TRACE(listeners[which]);
        jobject recording = listener(listeners[which]);
        callVoid(env_, messageObject_, "nativeGetDetailedDeliveryReceiptList",
                 "(Lcom/zelkor/conversations/CallbackListener;)V", recording);
        // The fake's callback is set only if the native got as far as the message, so this is
        // checked before it is called.
        ASSERT_TRUE(message_->receipts);
        // 1700000000 seconds become 1700000000000 milliseconds, and 4102444800, which is more than
        // a signed 32-bit number holds, becomes 4102444800000. An absent date must give null and
        // not the epoch, while 1 second gives 1000.
        message_->receipts(resultOf(200), {std::make_shared<Receipt>(1700000000, std::nullopt),
                                           std::make_shared<Receipt>(4102444800, 1)});
        EXPECT_EQ(calls(recording), answers[which]);
        // Takes the value the listener last received and holds it in a global reference while its
        // elements are read.
        jni_loom::GlobalRef list(MessageFixture::field(recording, "lastValue"));
        ASSERT_TRUE(testing::isInstanceOf(env_, list.get(), "java/util/ArrayList"));
        ASSERT_EQ(list.call<int>("size", "()I"), 2);
        jobject first = callObject(env_, list.get(), "get", "(I)Ljava/lang/Object;", 0);
        jobject second = callObject(env_, list.get(), "get", "(I)Ljava/lang/Object;", 1);
        EXPECT_EQ(describe(env_, field(first, "dateCreated", "Ljava/util/Date;")), "1700000000000");
        EXPECT_EQ(describe(env_, field(first, "dateUpdated", "Ljava/util/Date;")), "null");
        EXPECT_EQ(describe(env_, field(second, "dateCreated", "Ljava/util/Date;")), "4102444800000");
        EXPECT_EQ(describe(env_, field(second, "dateUpdated", "Ljava/util/Date;")), "1000");
        EXPECT_EQ(
            describe(env_, field(first, "status", "Lcom/zelkor/conversations/DetailedDeliveryReceipt$DeliveryStatus;")),
            "DELIVERED");
        EXPECT_EQ(describe(env_, field(first, "channelMessageSid", "Ljava/lang/String;")), "CM1");
    }
    jobject failed = listener("qrx/testing/MessageListeners$OfList");
    callVoid(env_, messageObject_, "nativeGetDetailedDeliveryReceiptList",
             "(Lcom/zelkor/conversations/CallbackListener;)V", failed);
    // On failure the listener gets onError alone, although a list of receipts, here empty, comes
    // with the result. The code it sees is 20404, the second argument, and not the 404 before it.
    message_->receipts(resultOf(404, 20404, "Not found"), {});
    EXPECT_EQ(calls(failed), "onError;");
    EXPECT_EQ(errorCode(failed), 20404);
}

TEST_F(MessageExportsTest, EditsHandANullTextOnAsEmptyAndTheOutcomeToTheListener) {
    constexpr char kEdit[] = "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V";
    jobject status = listener("qrx/testing/Listeners$Status");
    // The null text reaches the message as an empty string, so the recorded edit is "attributes "
    // with nothing after the space.
    callVoid(env_, messageObject_, "nativeUpdateAttributes", kEdit, nullptr, status);
    // Answered before the next edit is started, because the fake has room for one callback.
    message_->edit(resultOf(200));
    jobject failed = listener("qrx/testing/Listeners$Status");
    callVoid(env_, messageObject_, "nativeUpdateMessageBody", kEdit, env_->NewStringUTF("new"), failed);
    // A failed result goes to the listener of the second edit only; the first one's record still
    // shows a single success.
    message_->edit(resultOf(409, 409, "Conflict"));
    EXPECT_EQ(message_->edits, (std::vector<std::string>{"attributes ", "body new"}));
    EXPECT_EQ(calls(status), "onSuccess();");
    EXPECT_EQ(calls(failed), "onError;");
}

TEST_F(MessageExportsTest, TwoMessagesOfOneConversationLeadToOneMessagesObject) {
    auto other = std::make_shared<FakeMessage>(channel_);
    // Both messages share one native messages object, which is what makes a single Java object the
    // right answer.
    other->messages = message_->messages;
    jobject otherObject = channelContext_->messageCache.getOrCreate(other, client_.get());
    jobject messages = callObject(env_, messageObject_, "getMessages", "()Lcom/zelkor/conversations/Messages;");
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(env_->IsSameObject(
        messages, callObject(env_, otherObject, "getMessages", "()Lcom/zelkor/conversations/Messages;")));
    // The conversation a message leads to is likewise the existing wrapper, compared by identity.
    EXPECT_TRUE(env_->IsSameObject(
        callObject(env_, messageObject_, "nativeGetChannel", "()Lcom/zelkor/conversations/Conversation;"),
        conversation_));
}

TEST_F(MessageExportsTest, AnUnresolvedAuthorOrAGoneConversationGivesNull) {
    ScopedLogger logger(1);
    LogCapture capture;
    // The missing participant gives a null result and no exception; the null object is reported in
    // the log.
    EXPECT_EQ(get("nativeGetMember", "()Lcom/zelkor/conversations/Participant;"), "null");
    capture.sync();
    EXPECT_THAT(capture.texts(), Contains(HasSubstr("Passed a null object")));

    // Built without a conversation, and its messages field is left null as well. Both natives must
    // then answer null.
    auto orphan = std::make_shared<FakeMessage>(nullptr);
    jobject orphanObject = channelContext_->messageCache.getOrCreate(orphan, client_.get());
    EXPECT_EQ(describe(env_, callObject(env_, orphanObject, "nativeGetChannelSid", kString)), "null");
    EXPECT_EQ(callObject(env_, orphanObject, "getMessages", "()Lcom/zelkor/conversations/Messages;"), nullptr);
}

TEST_F(MessageExportsTest, WithoutAMessageEditsCallNoListenerAndDisposeOnlyLogs) {
    ScopedLogger logger(1);
    LogCapture capture;
    // A zero handle means there is no native context behind the wrapper. Unlike the disposed
    // wrapper above, this one is not marked as disposed.
    jobject zero = testing::newWrapperObject(env_, javaClass::kMessageImpl, 0);
    jobject status = listener("qrx/testing/Listeners$Status");
    callVoid(env_, zero, "nativeUpdateMessageBody", "(Ljava/lang/String;Lcom/zelkor/conversations/StatusListener;)V",
             nullptr, status);
    // Disposing such a wrapper must return normally and leave just a log line.
    callVoid(env_, zero, "nativeDispose", "()V");
    // The listener hears neither success nor error, so Java code that waits for an outcome gets
    // none in this case.
    EXPECT_EQ(calls(status), "");
    capture.sync();
    EXPECT_THAT(capture.texts(),
                Contains(HasSubstr(std::string(kPrefix) + "nativeUpdateMessageBody detected null message")));
    EXPECT_THAT(capture.texts(), Contains(HasSubstr(std::string(kPrefix) + "nativeDispose detected null context")));
}

}  // namespace
}  // namespace chat
