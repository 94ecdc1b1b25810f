#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "foundation/optional.h"
#include "jni_loom/ClassReferenceHolder.h"
#include "jni_loom/FatalMessage.h"
#include "jni_loom/javaCollections.h"
#include "jni_loom/lookups.h"
#include "jni_loom/newJavaObject.h"

// Core values as Java objects: enumeration constants, boxed counts and lists.
namespace chat {

// A Java enumeration with a static fromInt(int) of the given signature.
struct JavaEnum {
    const char* className;
    const char* fromIntSignature;
};

namespace enums {
inline constexpr JavaEnum kNotificationLevel{"com/zelkor/conversations/Conversation$NotificationLevel",
                                             "(I)Lcom/zelkor/conversations/Conversation$NotificationLevel;"};
inline constexpr JavaEnum kConversationStatus{"com/zelkor/conversations/Conversation$ConversationStatus",
                                              "(I)Lcom/zelkor/conversations/Conversation$ConversationStatus;"};
inline constexpr JavaEnum kConversationSynchronizationStatus{
    "com/zelkor/conversations/Conversation$SynchronizationStatus",
    "(I)Lcom/zelkor/conversations/Conversation$SynchronizationStatus;"};
inline constexpr JavaEnum kConversationState{"com/zelkor/conversations/Conversation$ConversationState",
                                             "(I)Lcom/zelkor/conversations/Conversation$ConversationState;"};
inline constexpr JavaEnum kConversationUpdateReason{"com/zelkor/conversations/Conversation$UpdateReason",
                                                    "(I)Lcom/zelkor/conversations/Conversation$UpdateReason;"};
inline constexpr JavaEnum kMessageUpdateReason{"com/zelkor/conversations/Message$UpdateReason",
                                               "(I)Lcom/zelkor/conversations/Message$UpdateReason;"};
inline constexpr JavaEnum kParticipantUpdateReason{"com/zelkor/conversations/Participant$UpdateReason",
                                                   "(I)Lcom/zelkor/conversations/Participant$UpdateReason;"};
inline constexpr JavaEnum kUserUpdateReason{"com/zelkor/conversations/User$UpdateReason",
                                            "(I)Lcom/zelkor/conversations/User$UpdateReason;"};
inline constexpr JavaEnum kClientSynchronizationStatus{
    "com/zelkor/conversations/ConversationsClient$SynchronizationStatus",
    "(I)Lcom/zelkor/conversations/ConversationsClient$SynchronizationStatus;"};
inline constexpr JavaEnum kConnectionState{"com/zelkor/conversations/ConversationsClient$ConnectionState",
                                           "(I)Lcom/zelkor/conversations/ConversationsClient$ConnectionState;"};
inline constexpr JavaEnum kDeliveryAmount{"com/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount",
                                          "(I)Lcom/zelkor/conversations/AggregatedDeliveryReceipt$DeliveryAmount;"};
inline constexpr JavaEnum kDeliveryStatus{"com/zelkor/conversations/DetailedDeliveryReceipt$DeliveryStatus",
                                          "(I)Lcom/zelkor/conversations/DetailedDeliveryReceipt$DeliveryStatus;"};
}  // namespace enums

// The enumeration's constant for a core value (a local reference). A fromInt that
// throws ends the process: no later JNI call may run with its exception pending.
jobject fromInt(JNIEnv* env, const JavaEnum& enumeration, jint value);

// fromInt with the enumeration's method looked up once, for the callers that convert
// on every event. Valid while the process-wide class references are.
class EnumConverter {
public:
    EnumConverter(JNIEnv* env, const JavaEnum& enumeration);
    jobject operator()(JNIEnv* env, jint value) const;

private:
    const char* className_;
    jclass class_;
    jmethodID fromInt_;
};

// getValue() of a Conversation$NotificationLevel constant.
jint notificationLevelValue(JNIEnv* env, jobject level);

// The value of a nullable count. With AllowNull 1 an absent value is null, otherwise 0.
inline constexpr int kAllowNull = 1;
jobject javaLongFromOptional(JNIEnv* env, const qrx::optional<int32_t>& value, int allowNull);

// The bindings' lists are the JNI layer's.
using jni_loom::arrayListFromList;
using jni_loom::arrayListFromStringList;

}  // namespace chat
