#pragma once

#include <jni.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/ZLLogLine.h"
#include "jni/nativeHandles.h"
#include "jni_loom/GlobalRef.h"
#include "jni_loom/LocalFrame.h"
#include "jni_loom/handles.h"
#include "jni_loom/newJavaObject.h"

namespace chat {

class ClientContext;

namespace details {
inline constexpr char kEntityCacheComponent[] = "EntityCache";
inline qrx::ZLLogLine entityCacheLog(qrx::LogLevel level) {
    return qrx::ZLLogLine(qrx::logmodule::kSdk, kEntityCacheComponent, level);
}
}  // namespace details

// One Java wrapper per core object: the first request builds it, every later one
// gets the same Java object back. Entries leave only all at once (clear), when the
// owner goes, so a wrapper handed to Java once stays the one for its core object.
template <typename Entity>
class EntityCache {
public:
    // Builds the wrapper's context and the wrapper (a local reference, or null).
    using Factory = std::function<jobject(JNIEnv*, std::shared_ptr<Entity>, ClientContext*)>;

    explicit EntityCache(Factory factory) : factory_(std::move(factory)) {}
    ~EntityCache() { clear(); }

    EntityCache(const EntityCache&) = delete;
    EntityCache& operator=(const EntityCache&) = delete;

    // The cache's own global reference (the caller never deletes it); null for a null
    // entity or when no Java object could be built. The lock is held over the Java
    // constructor, so concurrent first requests build one wrapper.
    jobject getOrCreate(const std::shared_ptr<Entity>& entity, ClientContext* clientContext) {
        if (!entity) {
            details::entityCacheLog(qrx::LogLevel::Error) << "Passed a null object";
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = entries_.find(entity);
        if (found != entries_.end()) {
            details::entityCacheLog(qrx::LogLevel::Debug) << "Returning Java object from cache";
            return found->second.get();
        }
        details::entityCacheLog(qrx::LogLevel::Debug) << "Creating new Java object";
        jni_loom::LocalFrame frame;
        jobject created = factory_(frame.env(), entity, clientContext);
        if (!created) return nullptr;
        auto inserted = entries_.try_emplace(entity, created);
        if (!inserted.second) {
            details::entityCacheLog(qrx::LogLevel::Warning) << "Could not insert newly created Java object to cache";
        }
        return inserted.first->second.get();
    }

    // Disposes every cached wrapper (its Java dispose frees its context), then
    // forgets them all.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            jni_loom::LocalFrame frame;
            entry.second.call("dispose", "()V");
        }
        entries_.clear();
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    // Keys compare by the core object's address.
    std::map<std::shared_ptr<Entity>, jni_loom::GlobalRef> entries_;
    mutable std::mutex mutex_;
    Factory factory_;
};

// The factory step every cache shares: the wrapper of className made with "(J)V" and
// the new context's handle. A context whose Java object could not be made is freed.
template <typename Context>
jobject newWrapper(JNIEnv* env, const char* className, std::unique_ptr<Context> context) {
    jobject wrapper = jni_loom::newJavaObject(env, className, "(J)V", publishedHandle(context.get()));
    if (wrapper) context.release();
    return wrapper;
}

}  // namespace chat
