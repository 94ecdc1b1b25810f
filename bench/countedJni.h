/*
 * Sends the listed JNI functions through generated wrappers that bump atomic counters while a flag
 * is set and then call the VM's saved function. installJniCounting must have succeeded first;
 * without it a JniCountingWindow reads zeros. The window clears the counters and raises the flag,
 * counts() reads them at any point, and JniUncounted lowers the flag for a stretch in between.
 * Flag and counters are shared by the whole process, so calls from all threads land in them and
 * windows must not overlap.
 */
#pragma once

// The JNI calls that native code makes, and the local references they return,
// counted while a window is open. The VM's function table is replaced through
// JVMTI by one whose every function counts and then calls the VM's own; the
// varargs functions are left as they are (the C++ calls of jni.h go to their
// V forms). Install it once, before the measurements, so that they all see
// the same table.
#include <jni.h>
#include <jvmti.h>

#include <atomic>
#include <string_view>
#include <type_traits>

namespace qrx::bench {

// The difference of the two reference counts is not the number still alive: references freed by
// PopLocalFrame or by the return from a native method do not show up as deleted.
struct JniCounts {
    long long calls = 0;
    long long localRefs = 0;         // returned by a call
    long long deletedLocalRefs = 0;  // by DeleteLocalRef
};

namespace jni_counting {

inline std::atomic<bool> gCounting{false};
inline std::atomic<long long> gCalls{0};
inline std::atomic<long long> gLocalRefs{0};
inline std::atomic<long long> gDeletedLocalRefs{0};
// The VM's own functions, which the wrappers call. All null until installJniCounting fills it,
// which has to happen before the counting table goes live.
inline JNINativeInterface_ gOriginal{};

// A function whose result is a local reference: an object that is no global one.
template <typename Result>
constexpr bool returnsObject() {
    // In C++ jstring, jclass and the array types point to classes derived from jobject's, so they
    // convert to it. A jmethodID, a const char* or a void* is a pointer too but does not convert,
    // so GetMethodID and GetStringUTFChars make no reference here.
    if constexpr (std::is_pointer_v<Result>) {
        return std::is_convertible_v<Result, jobject>;
    } else {
        return false;
    }
}

// These two also return a jobject type, so the result type alone would count them as local
// references; the name tells them apart at compile time.
constexpr bool makesGlobal(std::string_view name) { return name == "NewGlobalRef" || name == "NewWeakGlobalRef"; }

// Declared only. A varargs function does not match the specialization below, so listing one in
// QRX_JNI_FUNCTIONS fails to compile.
template <typename Member, Member member, bool kLocal, bool kDeletes>
struct Counted;

// Takes the signature apart from the type of the table's member. As the member itself is a
// template argument, each function gets its own static call() with the exact signature, which fits
// into the table as a plain function pointer.
template <typename Result, typename... Args, Result(JNICALL* JNINativeInterface_::*member)(JNIEnv*, Args...),
          bool kLocal, bool kDeletes>
struct Counted<Result(JNICALL* JNINativeInterface_::*)(JNIEnv*, Args...), member, kLocal, kDeletes> {
    static Result JNICALL call(JNIEnv* env, Args... args) {
        // Read once per call, so a call is counted in full or not at all even if the flag changes
        // meanwhile.
        if (gCounting.load(std::memory_order_relaxed)) {
            gCalls.fetch_add(1, std::memory_order_relaxed);
            if constexpr (kDeletes) gDeletedLocalRefs.fetch_add(1, std::memory_order_relaxed);
            // Decided by the result type before the call is made, so a call that returns null,
            // such as a failed FindClass, counts as well.
            if constexpr (kLocal && returnsObject<Result>()) gLocalRefs.fetch_add(1, std::memory_order_relaxed);
        }
        // Goes through the saved table, not through env: env's table now holds this very wrapper,
        // and the call would recurse without end.
        return (gOriginal.*member)(env, args...);
    }
};

// Every function of the table but the reserved slots and the varargs ones.
#define QRX_JNI_FUNCTIONS(X) \
    X(GetVersion) X(DefineClass) X(FindClass) X(FromReflectedMethod) X(FromReflectedField) \
    X(ToReflectedMethod) X(GetSuperclass) X(IsAssignableFrom) X(ToReflectedField) X(Throw) \
    X(ThrowNew) X(ExceptionOccurred) X(ExceptionDescribe) X(ExceptionClear) X(FatalError) \
    X(PushLocalFrame) X(PopLocalFrame) X(NewGlobalRef) X(DeleteGlobalRef) X(DeleteLocalRef) \
    X(IsSameObject) X(NewLocalRef) X(EnsureLocalCapacity) X(AllocObject) X(NewObjectV) \
    X(NewObjectA) X(GetObjectClass) X(IsInstanceOf) X(GetMethodID) X(CallObjectMethodV) \
    X(CallObjectMethodA) X(CallBooleanMethodV) X(CallBooleanMethodA) X(CallByteMethodV) X(CallByteMethodA) \
    X(CallCharMethodV) X(CallCharMethodA) X(CallShortMethodV) X(CallShortMethodA) X(CallIntMethodV) \
    X(CallIntMethodA) X(CallLongMethodV) X(CallLongMethodA) X(CallFloatMethodV) X(CallFloatMethodA) \
    X(CallDoubleMethodV) X(CallDoubleMethodA) X(CallVoidMethodV) X(CallVoidMethodA) X(CallNonvirtualObjectMethodV) \
    X(CallNonvirtualObjectMethodA) X(CallNonvirtualBooleanMethodV) X(CallNonvirtualBooleanMethodA) X(CallNonvirtualByteMethodV) X(CallNonvirtualByteMethodA) \
    X(CallNonvirtualCharMethodV) X(CallNonvirtualCharMethodA) X(CallNonvirtualShortMethodV) X(CallNonvirtualShortMethodA) X(CallNonvirtualIntMethodV) \
    X(CallNonvirtualIntMethodA) X(CallNonvirtualLongMethodV) X(CallNonvirtualLongMethodA) X(CallNonvirtualFloatMethodV) X(CallNonvirtualFloatMethodA) \
    X(CallNonvirtualDoubleMethodV) X(CallNonvirtualDoubleMethodA) X(CallNonvirtualVoidMethodV) X(CallNonvirtualVoidMethodA) X(GetFieldID) \
    X(GetObjectField) X(GetBooleanField) X(GetByteField) X(GetCharField) X(GetShortField) \
    X(GetIntField) X(GetLongField) X(GetFloatField) X(GetDoubleField) X(SetObjectField) \
    X(SetBooleanField) X(SetByteField) X(SetCharField) X(SetShortField) X(SetIntField) \
    X(SetLongField) X(SetFloatField) X(SetDoubleField) X(GetStaticMethodID) X(CallStaticObjectMethodV) \
    X(CallStaticObjectMethodA) X(CallStaticBooleanMethodV) X(CallStaticBooleanMethodA) X(CallStaticByteMethodV) X(CallStaticByteMethodA) \
    X(CallStaticCharMethodV) X(CallStaticCharMethodA) X(CallStaticShortMethodV) X(CallStaticShortMethodA) X(CallStaticIntMethodV) \
    X(CallStaticIntMethodA) X(CallStaticLongMethodV) X(CallStaticLongMethodA) X(CallStaticFloatMethodV) X(CallStaticFloatMethodA) \
    X(CallStaticDoubleMethodV) X(CallStaticDoubleMethodA) X(CallStaticVoidMethodV) X(CallStaticVoidMethodA) X(GetStaticFieldID) \
    X(GetStaticObjectField) X(GetStaticBooleanField) X(GetStaticByteField) X(GetStaticCharField) X(GetStaticShortField) \
    X(GetStaticIntField) X(GetStaticLongField) X(GetStaticFloatField) X(GetStaticDoubleField) X(SetStaticObjectField) \
    X(SetStaticBooleanField) X(SetStaticByteField) X(SetStaticCharField) X(SetStaticShortField) X(SetStaticIntField) \
    X(SetStaticLongField) X(SetStaticFloatField) X(SetStaticDoubleField) X(NewString) X(GetStringLength) \
    X(GetStringChars) X(ReleaseStringChars) X(NewStringUTF) X(GetStringUTFLength) X(GetStringUTFChars) \
    X(ReleaseStringUTFChars) X(GetArrayLength) X(NewObjectArray) X(GetObjectArrayElement) X(SetObjectArrayElement) \
    X(NewBooleanArray) X(NewByteArray) X(NewCharArray) X(NewShortArray) X(NewIntArray) \
    X(NewLongArray) X(NewFloatArray) X(NewDoubleArray) X(GetBooleanArrayElements) X(GetByteArrayElements) \
    X(GetCharArrayElements) X(GetShortArrayElements) X(GetIntArrayElements) X(GetLongArrayElements) X(GetFloatArrayElements) \
    X(GetDoubleArrayElements) X(ReleaseBooleanArrayElements) X(ReleaseByteArrayElements) X(ReleaseCharArrayElements) X(ReleaseShortArrayElements) \
    X(ReleaseIntArrayElements) X(ReleaseLongArrayElements) X(ReleaseFloatArrayElements) X(ReleaseDoubleArrayElements) X(GetBooleanArrayRegion) \
    X(GetByteArrayRegion) X(GetCharArrayRegion) X(GetShortArrayRegion) X(GetIntArrayRegion) X(GetLongArrayRegion) \
    X(GetFloatArrayRegion) X(GetDoubleArrayRegion) X(SetBooleanArrayRegion) X(SetByteArrayRegion) X(SetCharArrayRegion) \
    X(SetShortArrayRegion) X(SetIntArrayRegion) X(SetLongArrayRegion) X(SetFloatArrayRegion) X(SetDoubleArrayRegion) \
    X(RegisterNatives) X(UnregisterNatives) X(MonitorEnter) X(MonitorExit) X(GetJavaVM) \
    X(GetStringRegion) X(GetStringUTFRegion) X(GetPrimitiveArrayCritical) X(ReleasePrimitiveArrayCritical) X(GetStringCritical) \
    X(ReleaseStringCritical) X(NewWeakGlobalRef) X(DeleteWeakGlobalRef) X(ExceptionCheck) X(NewDirectByteBuffer) \
    X(GetDirectBufferAddress) X(GetDirectBufferCapacity) X(GetObjectRefType) X(GetModule) 

}  // namespace jni_counting

// Replaces the VM's function table once; false when the VM refused.
inline bool installJniCounting(JNIEnv* env) {
    // The static's initialiser runs once, even with several threads calling. Its result is kept,
    // so a refusal is final and later calls return false without trying again.
    static const bool installed = [env] {
        JavaVM* vm = nullptr;
        jvmtiEnv* jvmti = nullptr;
        if (env->GetJavaVM(&vm) != JNI_OK || vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) {
            return false;
        }
        jniNativeInterface* table = nullptr;
        if (jvmti->GetJNIFunctionTable(&table) != JVMTI_ERROR_NONE) return false;
        // Saved before the table is replaced, since a wrapper may be called from any thread as
        // soon as the new one is set.
        jni_counting::gOriginal = *table;
        // Starts as a full copy, so slots that are not listed, the varargs functions among them,
        // keep the VM's pointers. Being static, it outlives this lambda.
        static JNINativeInterface_ counted = *table;
        // GetJNIFunctionTable allocates the table it returns and leaves freeing it to the caller;
        // both copies have been taken by now.
        jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
// The name, turned into a string, sets the two flags. DeleteLocalRef gets kDeletes; its kLocal is
// true too but has no effect, as it returns void. NewGlobalRef gets kLocal false.
#define QRX_COUNT_JNI(name)                                                                                       \
    counted.name = &jni_counting::Counted<decltype(&JNINativeInterface_::name), &JNINativeInterface_::name,   \
                                          !jni_counting::makesGlobal(#name),                                  \
                                          std::string_view(#name) == "DeleteLocalRef">::call;
        QRX_JNI_FUNCTIONS(QRX_COUNT_JNI)
#undef QRX_COUNT_JNI
        return jvmti->SetJNIFunctionTable(&counted) == JVMTI_ERROR_NONE;
    }();
    return installed;
}

// Counts from zero while it lives.
class JniCountingWindow {
public:
    JniCountingWindow() {
        // The counters are cleared before the flag goes up, so that no call counted in this window
        // is wiped out again.
        jni_counting::gCalls = 0;
        jni_counting::gLocalRefs = 0;
        jni_counting::gDeletedLocalRefs = 0;
        jni_counting::gCounting = true;
    }
    ~JniCountingWindow() { jni_counting::gCounting = false; }
    JniCountingWindow(const JniCountingWindow&) = delete;
    JniCountingWindow& operator=(const JniCountingWindow&) = delete;

    JniCounts counts() const {
        // Three separate loads, not one snapshot: the figures belong together only while no other
        // thread makes JNI calls.
        return {jni_counting::gCalls.load(), jni_counting::gLocalRefs.load(), jni_counting::gDeletedLocalRefs.load()};
    }
};

// Leaves the calls made while it lives out of the counts: a benchmark's own.
class JniUncounted {
public:
    // Keeps the former state instead of assuming that counting was on, so it can be nested or used
    // with no window open. It must end before the window around it does, or its destructor would
    // switch counting on again after the window closed.
    JniUncounted() : was_(jni_counting::gCounting.exchange(false)) {}
    ~JniUncounted() { jni_counting::gCounting = was_; }
    JniUncounted(const JniUncounted&) = delete;
    JniUncounted& operator=(const JniUncounted&) = delete;

private:
    const bool was_;
};

}  // namespace qrx::bench
