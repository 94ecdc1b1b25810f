#pragma once

#include <jni.h>

#include <map>
#include <string>
#include <vector>

namespace jni_loom {

// Global references to every Java class the library uses, looked up once on the
// loading Java thread so that any thread (native ones included, whose class loader
// would not see the application's classes) gets a class by name without the VM.
class ClassReferenceHolder {
public:
    // Loads the holder's own classes, then classNames in their order.
    ClassReferenceHolder(JNIEnv* jni, const std::vector<std::string>& classNames);
    // FreeReferences must have run before.
    ~ClassReferenceHolder();

    ClassReferenceHolder(const ClassReferenceHolder&) = delete;
    ClassReferenceHolder& operator=(const ClassReferenceHolder&) = delete;

    void FreeReferences(JNIEnv* jni);
    // The stored global reference; a name that was not loaded ends the process.
    jclass GetClass(const std::string& name) const;

private:
    void LoadClass(JNIEnv* jni, const std::string& name);

    std::map<std::string, jclass> classes_;
};

// The process-wide holder: made on the loading Java thread (JNI_OnLoad), freed at unload.
void LoadGlobalClassReferenceHolder(const std::vector<std::string>& classNames);
void FreeGlobalClassReferenceHolder();

// A class of the process-wide holder; the reference stays owned by the holder.
jclass FindClass(const char* name);

}  // namespace jni_loom
