/*
 * Turns core integers into Java enumeration constants and boxed Longs, and reads a notification
 * level back as an integer. The one-shot fromInt builds a temporary EnumConverter, so both ways of
 * converting share one lookup and one handling of failures.
 */
#include "jni/converters.h"

#include "jni_loom/GlobalRef.h"
#include "jni_loom/strings.h"

namespace chat {

jobject fromInt(JNIEnv* env, const JavaEnum& enumeration, jint value) {
    return EnumConverter(env, enumeration)(env, value);
}

// The class reference belongs to the process-wide holder, so the converter deletes nothing and can
// be copied freely.
EnumConverter::EnumConverter(JNIEnv* env, const JavaEnum& enumeration)
    : className_(enumeration.className), class_(jni_loom::FindClass(enumeration.className)) {
    fromInt_ = env->GetStaticMethodID(class_, "fromInt", enumeration.fromIntSignature);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to find fromInt of " << className_;
}

jobject EnumConverter::operator()(JNIEnv* env, jint value) const {
    jobject constant = env->CallStaticObjectMethod(class_, fromInt_, value);
    JNI_LOOM_CHECK_EXCEPTION(env) << "Failed to call fromInt of " << className_ << " with " << value;
    return constant;
}

jint notificationLevelValue(JNIEnv*, jobject level) { return jni_loom::GlobalRef(level).call<int>("getValue", "()I"); }

jobject javaLongFromOptional(JNIEnv* env, const qrx::optional<int32_t>& value, int allowNull) {
    // The test is for presence, not for zero: a present 0 is boxed as Long 0 even when null is
    // allowed.
    if (!value && allowNull == kAllowNull) return nullptr;
    // Sign-extended: a count of -1 stays -1.
    const jlong boxed = value ? static_cast<jlong>(*value) : 0;
    return jni_loom::newJavaObject(env, "java/lang/Long", "(J)V", boxed);
}

}  // namespace chat
