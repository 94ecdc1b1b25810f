#include "jni_loom/ClassReferenceHolder.h"

#include <array>

#include "jni_loom/FatalMessage.h"
#include "jni_loom/jni_loom.h"

namespace jni_loom {

namespace {

// Loaded before the caller's list; NoSuchMethodError serves the listener wrapper.
const std::array<const char*, 4> kBaseClasses = {
    "java/lang/Long",
    "java/lang/String",
    "java/util/ArrayList",
    "java/lang/NoSuchMethodError",
};

// Filled and emptied while no other thread uses jni_loom; only read in between.
ClassReferenceHolder* g_class_reference_holder = nullptr;

}  // namespace

ClassReferenceHolder::ClassReferenceHolder(JNIEnv* jni, const std::vector<std::string>& classNames) {
    for (const char* name : kBaseClasses) LoadClass(jni, name);
    for (const std::string& name : classNames) LoadClass(jni, name);
}

ClassReferenceHolder::~ClassReferenceHolder() {
    JNI_LOOM_CHECK(classes_.empty()) << "Must call FreeReferences() before dtor!";
}

void ClassReferenceHolder::LoadClass(JNIEnv* jni, const std::string& name) {
    // The local reference lives until the loading call returns to the VM.
    jclass localRef = jni->FindClass(name.c_str());
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during FindClass: " << name;
    JNI_LOOM_CHECK(localRef) << name;
    jclass globalRef = static_cast<jclass>(jni->NewGlobalRef(localRef));
    JNI_LOOM_CHECK_EXCEPTION(jni) << "error during NewGlobalRef: " << name;
    JNI_LOOM_CHECK(globalRef) << name;
    bool inserted = classes_.emplace(name, globalRef).second;
    JNI_LOOM_CHECK(inserted) << "Duplicate class name: " << name;
}

void ClassReferenceHolder::FreeReferences(JNIEnv* jni) {
    for (const auto& entry : classes_) jni->DeleteGlobalRef(entry.second);
    classes_.clear();
}

jclass ClassReferenceHolder::GetClass(const std::string& name) const {
    auto it = classes_.find(name);
    JNI_LOOM_CHECK(it != classes_.end()) << "Unexpected GetClass() call for: " << name;
    return it->second;
}

void LoadGlobalClassReferenceHolder(const std::vector<std::string>& classNames) {
    JNI_LOOM_CHECK(g_class_reference_holder == nullptr);
    // Published only once every class loaded.
    g_class_reference_holder = new ClassReferenceHolder(GetEnv(), classNames);
}

void FreeGlobalClassReferenceHolder() {
    // Without a holder there is nothing to free; a clear message beats a null dereference.
    JNI_LOOM_CHECK(g_class_reference_holder) << "FreeGlobalClassReferenceHolder without a holder";
    g_class_reference_holder->FreeReferences(AttachCurrentThread());
    delete g_class_reference_holder;
    g_class_reference_holder = nullptr;
}

jclass FindClass(const char* name) {
    JNI_LOOM_CHECK(g_class_reference_holder) << "FindClass without a class reference holder: " << name;
    return g_class_reference_holder->GetClass(name);
}

}  // namespace jni_loom
